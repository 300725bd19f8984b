// The VM's side: keys through uinput devices, the card mounted when the
// kernel announces it, tones captured from the snd-aloop loopback, requests
// to the runner on the serial line.
#include <fcntl.h>
#include <linux/input.h>
#include <linux/netlink.h>
#include <linux/uinput.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <alsa/asoundlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "host/vm/vm_driver.h"
#include "input/key_codes.h"
#include "sound/sndwav_common.h"

namespace zr::vm {

namespace {

using namespace std::chrono_literals;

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

// `got`, a capture, against a tone's `data`: the tone starts at the first
// frame that is not silence, and must go on byte for byte; the end of its
// own trailing silence may be cut with the stream (the player stops at an
// underrun, its last period can go).
void compare_tone(const std::string& name, const std::string& data, const std::string& got, char silence,
                  size_t frame_bytes) {
  const size_t want = data.size();
  size_t sound_end = want;
  while (sound_end > 0 && data[sound_end - 1] == silence) --sound_end;
  // Aligned on the first sound: the tone's own leading silence is part of it.
  size_t lead = 0;
  while (lead < want && data[lead] == silence) ++lead;
  lead -= lead % frame_bytes;
  size_t first = 0;
  while (first < got.size() && got[first] == silence) ++first;
  first -= first % frame_bytes;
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
    if (got[start + i] != data[i]) {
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
  tone_file t;
  // The format as the player maps it: a tone it cannot play has none here either.
  snd_pcm_format_t format = SND_PCM_FORMAT_UNKNOWN;
  if (!read_tone(file, t) || SNDWAV_P_GetFormat(t.wav, &format) != 0 || format == SND_PCM_FORMAT_UNKNOWN ||
      t.wav.fmt.sample_rate == 0 || t.data.empty()) {
    check(name, false, "cannot read " + file);
    return;
  }
  const unsigned channels = t.wav.fmt.channels, rate = t.wav.fmt.sample_rate;
  const size_t frame_bytes = size_t{t.wav.fmt.sample_length} / 8 * channels;
  snd_pcm_t* cap = nullptr;
  if (snd_pcm_open(&cap, "hw:Loopback,1,0", SND_PCM_STREAM_CAPTURE, 0) < 0) {
    check(name, false, "no loopback capture");
    return;
  }
  std::unique_ptr<snd_pcm_t, pcm_handle_closer> owner(cap);
  // The player's format, channels and rate; the loopback then holds the
  // player to them, and to a buffer the player's "near" requests accept.
  if (snd_pcm_set_params(cap, format, SND_PCM_ACCESS_RW_INTERLEAVED, channels, rate, 0, 100000) < 0) {
    check(name, false, "capture parameters refused");
    return;
  }
  snd_pcm_start(cap);
  // Room for the data, what comes before it, and a second after.
  const size_t total_frames = t.data.size() / frame_bytes + rate * 3;
  std::string got(total_frames * frame_bytes, '\0');
  size_t frames = 0;
  std::thread reader([&] {
    while (frames < total_frames) {
      const snd_pcm_sframes_t r =
          snd_pcm_readi(cap, got.data() + frames * frame_bytes, std::min<size_t>(1024, total_frames - frames));
      if (r == -EPIPE) {
        snd_pcm_prepare(cap);
        snd_pcm_start(cap);
        continue;
      }
      if (r < 0) break;
      frames += static_cast<size_t>(r);
    }
  });
  sleep_ms(300);
  key(dev, code, 1);
  key(dev, code, 0);
  reader.join();
  got.resize(frames * frame_bytes);
  compare_tone(name, t.data, got, format == SND_PCM_FORMAT_U8 ? '\x80' : '\0', frame_bytes);
}

}  // namespace

void guest_main(const std::string& script, const std::string& launcher) {
  vm_place vm;
  run(vm, script, launcher, "/tmp/launcher.log");
  // The launcher's own lines, for the runner's log.
  std::istringstream log(read_text("/tmp/launcher.log"));
  for (std::string l; std::getline(log, l);) say("launcher " + l);
  say("done");
  // The runner ends the VM; PID 1 must not exit.
  for (;;) ::pause();
}

}  // namespace zr::vm
