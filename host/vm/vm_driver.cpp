// zr_vm_driver: runs one scenario script against the launcher program, which
// it starts itself, in one of two places:
//
//   zr_vm_driver guest SCRIPT LAUNCHER
//     inside the VM (built for armhf): keys through uinput devices (real evdev
//     nodes, the kernel's own autorepeat and hot-plug uevents), the SD card
//     inserted and removed by the runner on the host through the qemu monitor
//     and mounted on /sdcard when the kernel announces it, tones captured
//     from the snd-aloop loopback. It speaks to the runner on standard input
//     and output (the serial line): lines "@@VM ..." out, "ok" back.
//
//   zr_vm_driver host ROOT SCRIPT LAUNCHER SHOTS
//     on the PC, the same script on the staged console root ROOT: keys
//     through the named-pipe nodes of host/keys, uevents in a network
//     namespace of its own, the card as a folder renamed into place, the
//     screen read from the DRM double's state file (ROOT/drm.state, a device
//     that needs DIRTYFB as virtio-gpu does) and saved as SHOTS/NAME.ppm.
//     The launcher's environment (LD_PRELOAD of the double, ALSA) comes from
//     this program's own.
//
// Script lines ('#' starts a comment):
//   dev N | add N [no-repeat] | remove N
//                                       key device N (0 to 5): select, create, destroy;
//                                       no-repeat: a pad whose driver asks for no autorepeat
//   press KEY | release KEY | tap KEY | hold KEY MS | wait MS
//                                       a key kept down is `press`, `wait`, `release`: no
//                                       repeats on the PC, so only on a no-repeat device
//   mark NAME [same-as OTHER]           the screen, once the launcher is idle
//   card insert | card remove
//   tone NAME FILE KEY                  tap KEY while capturing; the capture must hold FILE's data
//   expect-line NAME FILE TEXT          FILE (on the console's root) has a line starting with TEXT
//   end
// KEY is a system key's name (BTN_WEST) or a code (308), as key scripts take it.
// Results go to standard output as "@@VM check NAME pass|fail [detail]".
#include <fcntl.h>
#include <linux/input.h>
#include <linux/netlink.h>
#include <linux/uinput.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <alsa/asoundlib.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/drm_double/state_file.h"
#include "host/keys/key_script.h"
#include "host/uevent/uevent_bus.h"
#include "input/key_codes.h"

namespace {

using namespace std::chrono_literals;

constexpr int kDevices = 6;

void say(const std::string& line) {
  std::printf("@@VM %s\n", line.c_str());
  std::fflush(stdout);
}

void check(const std::string& name, bool pass, const std::string& detail = "") {
  say("check " + name + (pass ? " pass" : " fail") + (detail.empty() ? "" : " " + detail));
}

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

std::string read_text(const std::string& path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The launcher's main thread is blocked in its wait for keys, and has been
// for three looks in a row: everything written so far has been read and drawn.
bool launcher_idle(pid_t pid) {
  const std::string base = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid);
  const std::string stat = read_text(base + "/stat");
  const auto close_paren = stat.rfind(')');
  if (close_paren == std::string::npos || close_paren + 2 >= stat.size()) return false;
  if (stat[close_paren + 2] != 'S') return false;
  const std::string wchan = read_text(base + "/wchan");
  return wchan.find("select") != std::string::npos || wchan.find("poll_schedule") != std::string::npos;
}

bool wait_idle(pid_t pid, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  int in_a_row = 0;
  while (std::chrono::steady_clock::now() < end) {
    in_a_row = launcher_idle(pid) ? in_a_row + 1 : 0;
    if (in_a_row >= 3) return true;
    sleep_ms(40);
  }
  return false;
}

// PCM data of a WAV file: format, channels, rate and the data bytes.
struct wav_data {
  snd_pcm_format_t format = SND_PCM_FORMAT_UNKNOWN;
  unsigned channels = 0, rate = 0, frame_bytes = 0;
  std::string data;
};

bool read_wav(const std::string& path, wav_data& out) {
  const std::string f = read_text(path);
  if (f.size() < 12 || f.compare(0, 4, "RIFF") != 0 || f.compare(8, 4, "WAVE") != 0) return false;
  auto u16 = [&f](size_t at) { return static_cast<unsigned>(uint8_t(f[at]) | uint8_t(f[at + 1]) << 8); };
  auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
  unsigned bits = 0;
  for (size_t at = 12; at + 8 <= f.size();) {
    const std::string id = f.substr(at, 4);
    const size_t len = u32(at + 4);
    if (id == "fmt " && at + 24 <= f.size()) {
      out.channels = u16(at + 10);
      out.rate = u32(at + 12);
      bits = u16(at + 22);
    } else if (id == "data") {
      out.data = f.substr(at + 8, std::min(len, f.size() - at - 8));
      break;
    }
    at += 8 + len + (len & 1);
  }
  out.format = bits == 16 ? SND_PCM_FORMAT_S16_LE : bits == 8 ? SND_PCM_FORMAT_U8
               : bits == 32 ? SND_PCM_FORMAT_S32_LE : SND_PCM_FORMAT_UNKNOWN;
  out.frame_bytes = bits / 8 * out.channels;
  return out.format != SND_PCM_FORMAT_UNKNOWN && out.channels && out.rate && !out.data.empty();
}

// Where the scenario runs: keys, the card, the screen, tones.
class place {
 public:
  virtual ~place() = default;
  virtual bool add(int dev, bool repeat) = 0;
  virtual bool remove(int dev) = 0;
  virtual bool key(int dev, uint16_t code, int32_t value) = 0;
  virtual bool card(bool insert) = 0;
  virtual void shot(const std::string& name, const std::string& same_as) = 0;
  virtual void tone(const std::string& name, const std::string& file, int dev, uint16_t code) = 0;
  virtual std::string root() const = 0;
  // After the last line: what the place itself saw.
  virtual void finish() {}
  virtual void hold(int dev, uint16_t code, int ms) {
    key(dev, code, 1);
    sleep_ms(ms);
    key(dev, code, 0);
  }
  pid_t launcher = -1;
};

// ---------------------------------------------------------------- the VM

// The firmware's automounter, as far as the scenario needs it: the card's
// block device mounted on /sdcard when the kernel announces it, unmounted
// when it is gone.
class automounter {
 public:
  void start() {
    fd_ = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_KOBJECT_UEVENT);
    sockaddr_nl addr{};
    addr.nl_family = AF_NETLINK;
    addr.nl_groups = 1;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      say("log automounter: no uevent socket");
      return;
    }
    if (::access("/dev/mmcblk0", F_OK) == 0) mount_card();
    std::thread([this] { run(); }).detach();
  }
  bool mounted() const { return mounted_.load(); }

 private:
  void mount_card() {
    ::mkdir("/sdcard", 0755);
    for (int i = 0; i < 50; ++i) {
      if (::mount("/dev/mmcblk0", "/sdcard", "ext4", MS_NOATIME, nullptr) == 0) {
        mounted_ = true;
        return;
      }
      sleep_ms(20);
    }
    say(std::string("log automounter: mount failed: ") + std::strerror(errno));
  }
  void run() {
    char buf[4096];
    for (;;) {
      const ssize_t n = ::recv(fd_, buf, sizeof buf - 1, 0);
      if (n <= 0) continue;
      buf[n] = 0;
      const std::string head(buf);
      const bool disk = head.size() > 14 && head.compare(head.size() - 14, 14, "/block/mmcblk0") == 0;
      if (!disk) continue;
      if (head.rfind("add@", 0) == 0) mount_card();
      if (head.rfind("remove@", 0) == 0) {
        ::umount2("/sdcard", MNT_DETACH);
        mounted_ = false;
      }
    }
  }
  int fd_ = -1;
  std::atomic<bool> mounted_{false};
};

class vm_place : public place {
 public:
  vm_place() {
    termios t{};
    if (::tcgetattr(0, &t) == 0) {
      t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
      ::tcsetattr(0, TCSANOW, &t);
    }
    mounter_.start();
  }

  bool add(int dev, bool repeat) override {
    if (fds_[dev] >= 0) return true;
    const int fd = ::open("/dev/uinput", O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::ioctl(fd, UI_SET_EVBIT, EV_KEY) == 0 && ::ioctl(fd, UI_SET_EVBIT, EV_SYN) == 0;
    // The kernel repeats held keys itself, as a real key device's driver asks;
    // without EV_REP it sends nothing between a press and its release.
    if (repeat) ok = ok && ::ioctl(fd, UI_SET_EVBIT, EV_REP) == 0;
    // Every key the launcher and its pages know.
    for (const zr::key_name& k : zr::kSystemKeys) ok = ok && ::ioctl(fd, UI_SET_KEYBIT, k.code) == 0;
    uinput_setup setup{};
    setup.id.bustype = BUS_VIRTUAL;
    setup.id.vendor = 0x5a52;
    setup.id.product = static_cast<uint16_t>(dev + 1);
    std::snprintf(setup.name, sizeof setup.name, "zr-vm-keys-%d", dev);
    ok = ok && ::ioctl(fd, UI_DEV_SETUP, &setup) == 0 && ::ioctl(fd, UI_DEV_CREATE) == 0;
    if (!ok) {
      ::close(fd);
      return false;
    }
    fds_[dev] = fd;
    // The node and its uevent come from the kernel's own work; give the launcher time to follow.
    sleep_ms(100);
    if (!repeat) watch(dev);
    return true;
  }
  bool remove(int dev) override {
    if (fds_[dev] < 0) return false;
    count_watched(dev);
    if (watch_[dev].fd >= 0) ::close(watch_[dev].fd);
    watch_[dev].fd = -1;
    ::ioctl(fds_[dev], UI_DEV_DESTROY);
    ::close(fds_[dev]);
    fds_[dev] = -1;
    return true;
  }
  bool key(int dev, uint16_t code, int32_t value) override {
    if (fds_[dev] < 0) return false;
    input_event ev[2]{};
    ev[0].type = EV_KEY;
    ev[0].code = code;
    ev[0].value = value;
    ev[1].type = EV_SYN;
    ev[1].code = SYN_REPORT;
    return ::write(fds_[dev], ev, sizeof ev) == static_cast<ssize_t>(sizeof ev);
  }
  bool card(bool insert) override {
    if (!ask(std::string("card ") + (insert ? "insert" : "remove"))) return false;
    for (int i = 0; i < 250; ++i) {
      if (mounter_.mounted() == insert) return true;
      sleep_ms(20);
    }
    return false;
  }
  void shot(const std::string& name, const std::string& same_as) override {
    if (!wait_idle(launcher, 60s)) check("idle-" + name, false, "the launcher never went back to its wait");
    ask("shot " + name + (same_as.empty() ? "" : " " + same_as));
  }
  void tone(const std::string& name, const std::string& file, int dev, uint16_t code) override;
  std::string root() const override { return ""; }
  // A no-repeat device's records as evdev handed them to a reader of its
  // own: the presses, and not one autorepeat.
  void finish() override {
    for (int dev = 0; dev < kDevices; ++dev) {
      if (!watch_[dev].on) continue;
      count_watched(dev);
      const watched& w = watch_[dev];
      const std::string name = "keys-" + std::to_string(dev) + "-no-repeat";
      check(name, w.presses > 0 && w.repeats == 0 && !w.dropped,
            std::to_string(w.presses) + " presses, " + std::to_string(w.repeats) + " repeats" +
                (w.dropped ? ", records dropped" : ""));
    }
  }

 private:
  struct watched {
    bool on = false;  // a no-repeat device was added in this slot
    int fd = -1;
    int presses = 0, repeats = 0;
    bool dropped = false;
  };
  // The device's evdev node, opened beside the launcher's; and the kernel's
  // own word that it will not repeat.
  void watch(int dev) {
    const std::string name = "keys-" + std::to_string(dev) + "-no-repeat";
    char sys[64] = {};
    if (::ioctl(fds_[dev], UI_GET_SYSNAME(sizeof sys - 1), sys) < 0) {
      check(name, false, "no sysfs name");
      return;
    }
    const std::string dir = std::string("/sys/devices/virtual/input/") + sys;
    std::string node;
    for (int i = 0; i < 250 && node.empty(); ++i) {
      for (int n = 0; n < 32 && node.empty(); ++n) {
        const std::string ev = "event" + std::to_string(n);
        if (::access((dir + "/" + ev).c_str(), F_OK) == 0 && ::access(("/dev/input/" + ev).c_str(), F_OK) == 0)
          node = "/dev/input/" + ev;
      }
      if (node.empty()) sleep_ms(20);
    }
    const unsigned long ev_bits = std::strtoul(read_text(dir + "/capabilities/ev").c_str(), nullptr, 16);
    if (node.empty() || (ev_bits & (1ul << EV_REP)) != 0) {
      check(name, false, node.empty() ? "no event node under " + dir : "the kernel has EV_REP on " + dir);
      return;
    }
    watch_[dev].fd = ::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    watch_[dev].on = watch_[dev].fd >= 0;
    if (!watch_[dev].on) check(name, false, "cannot open " + node);
  }
  void count_watched(int dev) {
    watched& w = watch_[dev];
    if (w.fd < 0) return;
    input_event ev[16];
    for (ssize_t n; (n = ::read(w.fd, ev, sizeof ev)) > 0;) {
      for (size_t i = 0; i < static_cast<size_t>(n) / sizeof ev[0]; ++i) {
        if (ev[i].type == EV_SYN && ev[i].code == SYN_DROPPED) w.dropped = true;
        if (ev[i].type != EV_KEY) continue;
        if (ev[i].value == 1) ++w.presses;
        if (ev[i].value == 2) ++w.repeats;
      }
    }
  }

  // A request to the runner; true once it answered "ok".
  bool ask(const std::string& what) {
    say(what);
    std::string line;
    while (std::getline(std::cin, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line == "ok") return true;
      if (line == "no") return false;
    }
    return false;
  }
  std::array<int, kDevices> fds_{-1, -1, -1, -1, -1, -1};
  std::array<watched, kDevices> watch_{};
  automounter mounter_;
};

void vm_place::tone(const std::string& name, const std::string& file, int dev, uint16_t code) {
  wav_data wav;
  if (!read_wav(file, wav)) {
    check(name, false, "cannot read " + file);
    return;
  }
  snd_pcm_t* cap = nullptr;
  if (snd_pcm_open(&cap, "hw:Loopback,1,0", SND_PCM_STREAM_CAPTURE, 0) < 0) {
    check(name, false, "no loopback capture");
    return;
  }
  std::unique_ptr<snd_pcm_t, int (*)(snd_pcm_t*)> owner(cap, snd_pcm_close);
  // The player's format, channels and rate; the loopback then holds the
  // player to them, and to a buffer the player's "near" requests accept.
  if (snd_pcm_set_params(cap, wav.format, SND_PCM_ACCESS_RW_INTERLEAVED, wav.channels, wav.rate, 0,
                         100000) < 0) {
    check(name, false, "capture parameters refused");
    return;
  }
  snd_pcm_start(cap);
  const size_t want = wav.data.size();
  // Room for the data, what comes before it, and a second after.
  const size_t total_frames = want / wav.frame_bytes + wav.rate * 3;
  std::string got(total_frames * wav.frame_bytes, '\0');
  std::atomic<bool> done{false};
  size_t frames = 0;
  std::thread reader([&] {
    while (frames < total_frames) {
      const snd_pcm_sframes_t r =
          snd_pcm_readi(cap, got.data() + frames * wav.frame_bytes, std::min<size_t>(1024, total_frames - frames));
      if (r == -EPIPE) {
        snd_pcm_prepare(cap);
        snd_pcm_start(cap);
        continue;
      }
      if (r < 0) break;
      frames += static_cast<size_t>(r);
    }
    done = true;
  });
  sleep_ms(300);
  key(dev, code, 1);
  key(dev, code, 0);
  reader.join();
  got.resize(frames * wav.frame_bytes);

  // The tone starts at the first frame that is not silence, and must go on
  // byte for byte; the end of its own trailing silence may be cut with the
  // stream (the player stops at an underrun, its last period can go).
  size_t sound_end = want;
  const char silence = wav.format == SND_PCM_FORMAT_U8 ? '\x80' : '\0';
  while (sound_end > 0 && wav.data[sound_end - 1] == silence) --sound_end;
  // Aligned on the first sound: the tone's own leading silence is part of it.
  size_t lead = 0;
  while (lead < want && wav.data[lead] == silence) ++lead;
  lead -= lead % wav.frame_bytes;
  size_t first = 0;
  while (first < got.size() && got[first] == silence) ++first;
  first -= first % wav.frame_bytes;
  if (first >= got.size() || first < lead) {
    check(name, false, "nothing was captured");
    return;
  }
  const size_t start = first - lead;
  const size_t have = got.size() - start;
  if (have < sound_end) {
    check(name, false, "capture ended " + std::to_string(sound_end - have) + " bytes short");
    return;
  }
  for (size_t i = 0; i < sound_end; ++i) {
    if (got[start + i] != wav.data[i]) {
      check(name, false, "byte " + std::to_string(i) + " of " + std::to_string(sound_end) + " differs");
      return;
    }
  }
  size_t tail = 0;
  for (size_t i = sound_end; i < want && start + i < got.size() && got[start + i] == silence; ++i) ++tail;
  check(name, true,
        std::to_string(sound_end) + " bytes of sound equal, " + std::to_string(tail) + " of " +
            std::to_string(want - sound_end) + " bytes of its trailing silence");
}

// ---------------------------------------------------------------- the PC

class host_place : public place {
 public:
  host_place(std::string root, std::string shots)
      : root_(std::move(root)), shots_(std::move(shots)), keys_(root_) {
    // Keys pressed while the launcher has its devices closed go nowhere, as on the kernel.
    keys_.deliver_as_kernel(true);
  }

  bool add(int dev, bool repeat) override {
    if (!keys_.add(dev)) return false;
    repeats_[dev] = repeat;
    // The kernel's order: the input device, then its evdev node.
    send(zr::uevent::message("add", devpath(dev), "input", ++seq_));
    send(zr::uevent::message("add", devpath(dev) + "/event" + std::to_string(dev), "input", ++seq_));
    return true;
  }
  bool remove(int dev) override {
    if (!keys_.remove(dev)) return false;
    send(zr::uevent::message("remove", devpath(dev) + "/event" + std::to_string(dev), "input", ++seq_));
    send(zr::uevent::message("remove", devpath(dev), "input", ++seq_));
    return true;
  }
  bool key(int dev, uint16_t code, int32_t value) override { return keys_.write_key(dev, code, value); }
  // The kernel's autorepeat, where the device asked for it.
  void hold(int dev, uint16_t code, int ms) override {
    if (repeats_[dev]) {
      keys_.hold_paced(dev, code, ms);
    } else {
      place::hold(dev, code, ms);
    }
  }
  bool card(bool insert) override {
    const std::string node = root_ + "/dev/mmcblk0", mounted = root_ + "/sdcard", out = root_ + "/.card";
    const std::string disk = "/devices/platform/3f000000.pcie/pci0000:00/0000:00:01.0/mmc_host/mmc0/mmc0:4567/block/mmcblk0";
    if (insert) {
      std::ofstream(node).put('\0');
      send(zr::uevent::message("add", disk, "block", ++seq_));
      // Then the automounter.
      ::rmdir(mounted.c_str());
      return ::rename(out.c_str(), mounted.c_str()) == 0;
    }
    send(zr::uevent::message("remove", "/devices/virtual/bdi/179:0", "bdi", ++seq_));
    send(zr::uevent::message("remove", disk, "block", ++seq_));
    ::unlink(node.c_str());
    const bool ok = ::rename(mounted.c_str(), out.c_str()) == 0;
    ::mkdir(mounted.c_str(), 0755);
    return ok;
  }
  void shot(const std::string& name, const std::string&) override {
    if (!wait_idle(launcher, 60s)) check("idle-" + name, false, "the launcher never went back to its wait");
    save_screen(shots_ + "/" + name + ".ppm");
  }
  void tone(const std::string&, const std::string&, int dev, uint16_t code) override {
    keys_.tap(dev, code);
  }
  std::string root() const override { return root_; }

 private:
  static std::string devpath(int dev) { return "/devices/virtual/input/input" + std::to_string(dev + 1); }
  void send(const std::string& msg) {
    if (!bus_.send(msg)) check("uevent", false, "the bus refused a message");
  }
  void save_screen(const std::string& path) {
    const std::string state = root_ + "/drm.state";
    const std::string s = read_text(state);
    zr::drmdouble::StateHeader h{};
    if (s.size() < sizeof h) return;
    std::memcpy(&h, s.data(), sizeof h);
    if (std::memcmp(h.magic, zr::drmdouble::kStateMagic, sizeof h.magic) != 0 || !h.shown ||
        s.size() < h.offset + uint64_t{h.pitch} * h.height) {
      check("host-screen", false, "nothing on the plane for " + path);
      return;
    }
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << h.width << " " << h.height << "\n255\n";
    for (uint32_t y = 0; y < h.height; ++y) {
      for (uint32_t x = 0; x < h.width; ++x) {
        const char* p = s.data() + h.offset + uint64_t{y} * h.pitch + x * 4;
        out.put(p[2]).put(p[1]).put(p[0]);
      }
    }
  }
  std::string root_, shots_;
  zr::keys::key_devices keys_;
  std::array<bool, kDevices> repeats_{};
  zr::uevent::sender bus_;
  unsigned seq_ = 1000;
};

// ---------------------------------------------------------------- both

volatile pid_t g_launcher = -1;

// Stopped from outside: the launcher goes too.
void end_with_launcher(int sig) {
  if (g_launcher > 0) ::kill(g_launcher, SIGKILL);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

pid_t start_launcher(const std::string& program, const std::string& log) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::dup2(fd, 1);
      ::dup2(fd, 2);
    }
    const int null = ::open("/dev/null", O_RDONLY);
    if (null >= 0) ::dup2(null, 0);
    ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return pid;
}

bool running(pid_t pid) {
  int status = 0;
  return ::waitpid(pid, &status, WNOHANG) == 0;
}

// "add N [no-repeat]": the device, and whether the kernel repeats its held keys.
bool add_line(place& where, std::istringstream& f) {
  int n = -1;
  std::string flag;
  f >> n >> flag;
  if (n < 0 || n >= kDevices || !(flag.empty() || flag == "no-repeat")) return false;
  return where.add(n, flag.empty());
}

// The next word of a script line as a key.
bool key_word(std::istringstream& f, uint16_t* code) {
  std::string word;
  return f >> word && zr::keys::parse_key(word, code);
}

int run(place& where, const std::string& script, const std::string& launcher, const std::string& log) {
  std::ifstream in(script);
  if (!in) {
    check("script", false, "cannot read " + script);
    return 1;
  }
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);

  // The devices the script adds before its first other line are there when the launcher starts.
  size_t at = 0;
  int dev = 0;
  for (; at < lines.size(); ++at) {
    std::istringstream f(lines[at]);
    std::string verb;
    f >> verb;
    if (verb.empty() || verb[0] == '#') continue;
    if (verb != "add") break;
    if (!add_line(where, f)) check("add", false, lines[at]);
  }
  where.launcher = start_launcher(launcher, log);
  g_launcher = where.launcher;
  for (int s : {SIGINT, SIGTERM, SIGHUP}) ::signal(s, end_with_launcher);
  say("log launcher started, pid " + std::to_string(where.launcher));
  // Its first frame and the hot-plug monitor's socket.
  if (!wait_idle(where.launcher, 120s)) check("launcher-start", false, "no wait for keys within 120 s");
  sleep_ms(200);

  int failures = 0;
  for (; at < lines.size(); ++at) {
    std::istringstream f(lines[at]);
    std::string verb;
    f >> verb;
    if (verb.empty() || verb[0] == '#') continue;
    bool ok = true;
    if (verb == "dev") {
      f >> dev;
      ok = dev >= 0 && dev < kDevices;
    } else if (verb == "add") {
      ok = add_line(where, f);
      sleep_ms(150);
    } else if (verb == "remove") {
      int n = -1;
      f >> n;
      ok = n >= 0 && n < kDevices && where.remove(n);
      sleep_ms(150);
    } else if (verb == "press" || verb == "release" || verb == "tap") {
      uint16_t code = 0;
      if (!key_word(f, &code)) {
        ok = false;
      } else {
        if (verb != "release") ok = where.key(dev, code, 1);
        if (verb != "press") ok = where.key(dev, code, 0) && ok;
      }
      // One key at a time, as a hand presses them: the launcher reads and draws between.
      if (!wait_idle(where.launcher, 60s)) ok = false;
    } else if (verb == "hold") {
      uint16_t code = 0;
      int ms = 0;
      ok = key_word(f, &code) && f >> ms;
      if (ok) where.hold(dev, code, ms);
    } else if (verb == "wait") {
      int ms = 0;
      f >> ms;
      sleep_ms(ms);
    } else if (verb == "mark") {
      std::string name, same, other;
      f >> name >> same >> other;
      where.shot(name, same == "same-as" ? other : "");
    } else if (verb == "card") {
      std::string what;
      f >> what;
      ok = (what == "insert" || what == "remove") && where.card(what == "insert");
      sleep_ms(300);
    } else if (verb == "tone") {
      std::string name, file;
      uint16_t code = 0;
      ok = f >> name >> file && key_word(f, &code);
      if (ok) where.tone(name, where.root() + file, dev, code);
      if (!wait_idle(where.launcher, 60s)) ok = false;
    } else if (verb == "expect-line") {
      std::string name, file, text;
      f >> name >> file;
      std::getline(f >> std::ws, text);
      if (where.root().empty()) {
        std::istringstream log_lines(read_text(file));
        bool found = false;
        for (std::string l; std::getline(log_lines, l);) found = found || l.rfind(text, 0) == 0;
        check(name, found, found ? "" : "no line \"" + text + "\" in " + file);
      }
    } else if (verb == "end") {
      break;
    } else {
      ok = false;
    }
    if (!ok) {
      ++failures;
      check("script-line-" + std::to_string(at + 1), false, lines[at]);
    }
    if (!running(where.launcher)) {
      check("launcher-alive", false, "the launcher ended at script line " + std::to_string(at + 1));
      return 1;
    }
  }
  check("launcher-alive", running(where.launcher));
  where.finish();
  ::kill(where.launcher, SIGTERM);
  ::waitpid(where.launcher, nullptr, 0);
  return failures ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  ::signal(SIGPIPE, SIG_IGN);
  if (mode == "guest" && argc == 4) {
    vm_place vm;
    const int rc = run(vm, argv[2], argv[3], "/tmp/launcher.log");
    // The launcher's own lines, for the runner's log.
    std::istringstream log(read_text("/tmp/launcher.log"));
    for (std::string l; std::getline(log, l);) say("launcher " + l);
    say("done");
    // The runner ends the VM; PID 1 must not exit.
    for (;;) ::pause();
    return rc;
  }
  if (mode == "pad-wav" && argc == 4) {
    // Silence after a tone's data (header lengths kept right): the loopback
    // may cut the end of a stream that stops at an underrun.
    std::string f = read_text(argv[2]);
    const auto at = f.find("data");
    if (f.size() < 12 || at == std::string::npos || at + 8 > f.size()) return 1;
    auto put32 = [&f](size_t pos, uint32_t v) {
      for (int i = 0; i < 4; ++i) f[pos + i] = static_cast<char>(v >> (8 * i));
    };
    auto get32 = [&f](size_t pos) {
      uint32_t v = 0;
      for (int i = 3; i >= 0; --i) v = v << 8 | uint8_t(f[pos + i]);
      return v;
    };
    const uint32_t byte_rate = get32(28);
    const uint32_t extra = static_cast<uint32_t>(byte_rate * std::atof(argv[3])) & ~3u;
    const uint32_t len = get32(at + 4);
    f.resize(at + 8 + len);
    f.append(extra, '\0');
    put32(at + 4, len + extra);
    put32(4, static_cast<uint32_t>(f.size() - 8));
    std::ofstream(argv[2], std::ios::binary) << f;
    return 0;
  }
  if (mode == "host" && argc == 6) {
    // A bus of our own: the PC's real uevents must not reach the launcher.
    if (::unshare(CLONE_NEWNET) != 0) {
      std::perror("zr_vm_driver: unshare(CLONE_NEWNET)");
      return 1;
    }
    host_place pc(argv[2], argv[5]);
    return run(pc, argv[3], argv[4], std::string(argv[2]) + "/launcher.log");
  }
  std::fputs("usage: zr_vm_driver guest SCRIPT LAUNCHER | host ROOT SCRIPT LAUNCHER SHOTS\n", stderr);
  return 2;
}
