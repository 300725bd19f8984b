// The VM's side: the launcher that systemd started, keys through uinput
// devices, the card mounted when the kernel announces it, tones captured from
// the snd-aloop loopback, requests to the runner on the serial line.
#include <fcntl.h>
#include <linux/input.h>
#include <linux/netlink.h>
#include <linux/uinput.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <alsa/asoundlib.h>
#include <systemd/sd-daemon.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/runs/vm/vm_guest.h"
#include "host/runs/vm/vm_io.h"
#include "host/runs/vm/vm_process.h"
#include "host/runs/vm/vm_script.h"
#include "host/runs/vm/vm_tone.h"
#include "input/key_codes.h"
#include "sound/sndwav_common.h"

namespace zr::vm {

namespace {

using namespace std::chrono_literals;

// ---- systemd, as the scenario's own service sees it

// What `program args...` prints on standard output ("" when it cannot run).
std::string output_of(const std::vector<std::string>& argv) {
  // Made before the fork: the child of a threaded process may not allocate.
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return "";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  ::close(out[1]);
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  ::close(out[0]);
  if (pid > 0) ::waitpid(pid, nullptr, 0);
  return text;
}

// `systemctl show` of a unit's properties, by name.
std::map<std::string, std::string> unit_show(const std::string& unit, const std::vector<std::string>& props) {
  std::vector<std::string> argv{"systemctl", "show"};
  for (const std::string& p : props) argv.insert(argv.end(), {"-p", p});
  argv.push_back(unit);
  std::map<std::string, std::string> values;
  std::istringstream lines(output_of(argv));
  for (std::string l; std::getline(lines, l);) {
    const auto eq = l.find('=');
    if (eq != std::string::npos) values[l.substr(0, eq)] = l.substr(eq + 1);
  }
  return values;
}

// The guest's monotonic clock, as systemd stamps its units, in microseconds.
long long monotonic_us() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

// Seconds from `from_us` to a unit's stamp `stamp_us`, as "1.23".
std::string seconds_from(long long from_us, const std::string& stamp_us) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", (std::atoll(stamp_us.c_str()) - from_us) / 1e6);
  return text;
}

// Seconds since the kernel started, as "12.34".
std::string uptime() {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", std::atof(read_text("/proc/uptime").c_str()));
  return text;
}

std::string exe_of(pid_t pid) {
  char buf[256];
  const ssize_t n = ::readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
}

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
  explicit vm_place(std::string unit) : unit_(std::move(unit)) {
    termios t{};
    if (::tcgetattr(0, &t) == 0) {
      t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
      ::tcsetattr(0, TCSANOW, &t);
    }
    mounter_.start();
  }

  // The devices are there: the launcher's start, ordered after this
  // service's, goes ahead; it is the unit's process running the unit's program.
  pid_t bring_up() override {
    const std::string start = unit_show(unit_, {"ExecStart"})["ExecStart"];
    const auto at = start.find("path=");
    program_ = at == std::string::npos ? "" : start.substr(at + 5, start.find(' ', at) - at - 5);
    if (program_.empty()) {
      check("launcher-unit", false, unit_ + " has no ExecStart");
      return -1;
    }
    if (sd_notify(0, "READY=1") <= 0) check("notify-ready", false, "READY=1 not sent; NOTIFY_SOCKET is unset or refused");
    procs_ = "/sys/fs/cgroup/system.slice/" + unit_ + "/cgroup.procs";
    const pid_t pid = find_launcher(-1, 120s);
    if (pid > 0) say("info launcher-started pid " + std::to_string(pid) + " at uptime " + uptime() + " s");
    if (pid > 0) boot_figures();
    return pid;
  }
  bool running(pid_t pid) override {
    const std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
    const auto paren = stat.rfind(')');
    return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] != 'Z' &&
           stat[paren + 2] != 'X';
  }
  // Timed from the signal to the new launcher's READY=1 (its menu presented)
  // as systemd stamped it, on the guest's clock.
  pid_t kill_launcher(const std::string& name, int sig, int limit_ms) override {
    const pid_t old = launcher;
    // What the service must see gone before it starts the launcher again.
    std::string group;
    std::istringstream pids(read_text(procs_));
    for (std::string p; pids >> p;) {
      std::string comm = read_text("/proc/" + p + "/comm");
      if (!comm.empty() && comm.back() == '\n') comm.pop_back();
      group += " " + p + " " + comm;
    }
    say(std::string("info ") + name + " " + (sig == SIGKILL ? "SIGKILL" : "SIGSTOP") + " to the launcher, pid " +
        std::to_string(old) + "; its unit's processes:" + group);
    const long long sent = monotonic_us();
    ::kill(old, sig);
    ++kills_;
    const pid_t pid = find_launcher(old, 60s);
    if (pid < 0) {
      check(name, false, "no launcher in " + procs_ + " within 60 s of the signal");
      return -1;
    }
    const bool idle = wait_idle(pid, 60s);
    std::map<std::string, std::string> v;
    for (int i = 0; i < 100; ++i) {
      v = unit_show(unit_, {"ActiveState", "ActiveExitTimestampMonotonic", "ExecMainStartTimestampMonotonic",
                            "ActiveEnterTimestampMonotonic"});
      if (v["ActiveState"] == "active" && std::atoll(v["ActiveEnterTimestampMonotonic"].c_str()) > sent) break;
      sleep_ms(100);
    }
    const std::string ready = seconds_from(sent, v["ActiveEnterTimestampMonotonic"]);
    const std::string detail = "the menu back (READY=1) " + ready + " s after the signal: the old one ended " +
                               seconds_from(sent, v["ActiveExitTimestampMonotonic"]) + " s, the new one ran " +
                               seconds_from(sent, v["ExecMainStartTimestampMonotonic"]) + " s after it; limit " +
                               std::to_string(limit_ms / 1000.0).substr(0, 4) + " s";
    check(name, idle && std::atof(ready.c_str()) * 1000 <= limit_ms,
          idle ? detail : "the new launcher never waited for keys");
    say("info " + name + " " + detail);
    // How systemd saw the old one end, from its journal.
    const std::string want = sig == SIGKILL ? "'signal'" : "'watchdog'";
    std::vector<std::string> said;
    for (int i = 0; i < 100 && (said.empty() || said.back().find("Failed with result") == std::string::npos); ++i) {
      said.clear();
      std::istringstream log(
          output_of({"journalctl", "-b", "-q", "--no-pager", "-o", "short-monotonic", "-u", unit_}));
      for (std::string l; std::getline(log, l);) {
        const bool about = l.find("Watchdog timeout") != std::string::npos ||
                           l.find("Main process exited") != std::string::npos ||
                           l.find("Failed with result") != std::string::npos;
        if (about && l.size() > 1 && std::atof(l.c_str() + 1) * 1e6 >= sent) said.push_back(l);
      }
      if (said.empty() || said.back().find("Failed with result") == std::string::npos) sleep_ms(100);
    }
    for (const std::string& l : said) say("info " + name + "-journal " + l);
    check(name + "-result", !said.empty() && said.back().find("Failed with result " + want) != std::string::npos,
          said.empty() ? "nothing in the journal" : said.back());
    check_service(name + "-service", pid);
    return pid;
  }

  pid_t no_display(const std::string& name, int limit_ms) override {
    const char* node = "/dev/dri/card0";
    const std::string away = std::string(node) + ".away";
    const long long sent = monotonic_us();
    if (::rename(node, away.c_str()) != 0) {
      check(name, false, std::string("cannot take ") + node + " away: " + std::strerror(errno));
      return -1;
    }
    say("info " + name + " " + node + " taken away, SIGKILL to the launcher, pid " + std::to_string(launcher));
    ::kill(launcher, SIGKILL);
    std::map<std::string, std::string> v;
    for (int i = 0; i < 600 && v["ActiveState"] != "failed"; ++i) {
      v = unit_show(unit_, {"ActiveState", "Result", "NRestarts", "ExecMainStatus", "InactiveEnterTimestampMonotonic"});
      if (v["ActiveState"] != "failed") sleep_ms(100);
    }
    ::rename(away.c_str(), node);
    const std::string gave_up = seconds_from(sent, v["InactiveEnterTimestampMonotonic"]);
    // Failed for good: with Restart=always only the start limit stops it. The
    // result stays that of the first failed start (exit-code).
    check(name, v["ActiveState"] == "failed" && std::atof(gave_up.c_str()) * 1000 <= limit_ms,
          "ActiveState=" + v["ActiveState"] + " Result=" + v["Result"] + " NRestarts=" + v["NRestarts"] +
              " ExecMainStatus=" + v["ExecMainStatus"] + ", " + gave_up + " s after the display went; limit " +
              std::to_string(limit_ms / 1000.0).substr(0, 4) + " s");
    // The owner's way back: the display there, the launcher started by hand,
    // which begins its count of restarts afresh.
    output_of({"systemctl", "reset-failed", unit_});
    output_of({"systemctl", "start", unit_});
    kills_ = 0;
    const pid_t pid = find_launcher(launcher, 60s);
    if (pid < 0 || !wait_idle(pid, 60s)) {
      check(name + "-back", false, "no launcher waiting for keys after systemctl start");
      return -1;
    }
    check_service(name + "-service", pid);
    return pid;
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
    // Every start of the launcher is one the scenario made: a crash would
    // have been restarted behind its back.
    check_service("launcher-service", launcher);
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

  // The unit's process that runs its program, other than `not_pid`.
  pid_t find_launcher(pid_t not_pid, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      std::istringstream pids(read_text(procs_));
      for (pid_t p; pids >> p;) {
        if (p != not_pid && exe_of(p) == program_) return p;
      }
      // Seldom enough to leave the starting launcher the processor.
      sleep_ms(50);
    }
    return -1;
  }
  // What systemd says: active, its main process the launcher found, and
  // restarted once for each kill; the result and status of the run it is in.
  void check_service(const std::string& name, pid_t pid) {
    auto v = unit_show(unit_, {"ActiveState", "SubState", "MainPID", "NRestarts", "Result", "ExecMainStatus"});
    const bool ok = v["ActiveState"] == "active" && v["MainPID"] == std::to_string(pid) &&
                    v["NRestarts"] == std::to_string(kills_);
    check(name, ok,
          "ActiveState=" + v["ActiveState"] + " SubState=" + v["SubState"] + " MainPID=" + v["MainPID"] +
              " NRestarts=" + v["NRestarts"] + " Result=" + v["Result"] + " ExecMainStatus=" + v["ExecMainStatus"] +
              " (the launcher found: " + std::to_string(pid) + ", kills: " + std::to_string(kills_) + ")");
  }

  // The launcher's start at boot as systemd stamped it, once it said READY=1,
  // and the chain of units its start waited for.
  void boot_figures() {
    std::map<std::string, std::string> v;
    for (int i = 0; i < 300 && v["ActiveState"] != "active"; ++i) {
      v = unit_show(unit_, {"ActiveState", "InactiveExitTimestampMonotonic", "ExecMainStartTimestampMonotonic",
                            "ActiveEnterTimestampMonotonic"});
      if (v["ActiveState"] != "active") sleep_ms(100);
    }
    check("launcher-ready", v["ActiveState"] == "active",
          "started at uptime " + seconds_from(0, v["InactiveExitTimestampMonotonic"]) + " s, ran at " +
              seconds_from(0, v["ExecMainStartTimestampMonotonic"]) + " s, READY=1 at " +
              seconds_from(0, v["ActiveEnterTimestampMonotonic"]) + " s");
    // Known once the boot is done, which the launcher's READY=1 lets happen.
    std::string chain;
    for (int i = 0; i < 300 && chain.find(unit_) == std::string::npos; ++i) {
      chain = output_of({"systemd-analyze", "--no-pager", "critical-chain", unit_});
      if (chain.find(unit_) == std::string::npos) sleep_ms(100);
    }
    std::istringstream lines(chain);
    for (std::string l; std::getline(lines, l);) say("info critical-chain " + l);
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
  std::string unit_, program_, procs_;
  int kills_ = 0;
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

int guest_main(const std::string& script, const std::string& unit) {
  say("log driver up at uptime " + uptime() + " s");
  // The modules systemd-modules-load loaded, and the nodes their drivers made.
  auto modules = unit_show("systemd-modules-load.service", {"ActiveState", "Result"});
  check("modules-load", modules["ActiveState"] == "active" && modules["Result"] == "success",
        "systemd-modules-load.service: " + modules["ActiveState"] + ", " + modules["Result"]);
  for (const char* n : {"/dev/dri/card0", "/dev/uinput", "/dev/snd/pcmC0D0p", "/dev/snd/pcmC0D1c"}) {
    int i = 0;
    for (; ::access(n, F_OK) != 0 && i < 100; ++i) sleep_ms(100);
    if (::access(n, F_OK) != 0)
      check(std::string("node-") + (std::strrchr(n, '/') + 1), false, std::string(n) + " never appeared");
  }
  int rc = 0;
  {
    vm_place vm(unit);
    rc = run(vm, script);
  }
  // The launcher's own lines and systemd's about its unit, for the runner's
  // log; the first of the launcher's is when it came up at boot.
  std::istringstream first(output_of({"journalctl", "-b", "-q", "--no-pager", "-o", "short-monotonic",
                                      "_SYSTEMD_UNIT=" + unit}));
  std::string line;
  if (std::getline(first, line) && line.size() > 1 && line[0] == '[') {
    const auto end = line.find(']');
    std::istringstream stamp(line.substr(1, end == std::string::npos ? 0 : end - 1));
    std::string seconds;
    stamp >> seconds;
    say("info launcher-first-line at uptime " + seconds + " s");
  }
  std::istringstream log(
      output_of({"journalctl", "-b", "-q", "--no-pager", "-o", "short-monotonic", "-u", unit}));
  for (std::string l; std::getline(log, l);) say("launcher " + l);
  say("done");
  return rc;
}

}  // namespace zr::vm
