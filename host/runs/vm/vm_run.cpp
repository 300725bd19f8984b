// zr_vm_run: the PC's side of the VM test.
//
//   zr_vm_run boot RESULTS SHOTS LOG KERNEL ROOT CARD [QEMU...]
//     starts qemu-system-arm with the kernel and the root (an initramfs that
//     stays the root, systemd its PID 1; virtio-gpu at 1280 x 720, an
//     sdhci-pci slot that starts empty, the serial line on its standard input
//     and output, QMP on a socket in SHOTS) and serves the scenario driver
//     inside: "@@VM shot NAME [OTHER]" saves the screen with QMP screendump
//     as SHOTS/NAME.ppm, "@@VM card insert|remove" puts the image CARD into
//     the slot or takes it out, "@@VM check ..." is a result, "@@VM info NAME
//     ..." a figure for the report (stamped with the run's time), "@@VM done"
//     ends the run. Requests are answered "ok" (or "no") on the serial line.
//     Every line the VM prints goes to LOG. Results, the shots to compare,
//     and what went wrong with the VM itself go to RESULTS.
//     The VM must speak within ZR_VM_BOOT_SECONDS (default 180) and be done
//     within ZR_VM_SECONDS (default 900); qemu is killed whatever happens,
//     also when this program is killed (a guard process watches it).
//
//   zr_vm_run compare RESULTS HOST_SHOTS VM_SHOTS HOST_LOG
//     turns RESULTS and the host driver's lines into checks: each shot pixel
//     for pixel against the host's frame of the same name (and against an
//     earlier shot where the script said "same-as"), prints one line per
//     check and then "N passed, N failed"; exit status 1 on any failure.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;

volatile pid_t g_qemu = -1;

void kill_qemu_and_leave(int sig) {
  if (g_qemu > 0) ::kill(g_qemu, SIGKILL);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

int env_seconds(const char* name, int fallback) {
  const char* v = std::getenv(name);
  const int n = v ? std::atoi(v) : 0;
  return n > 0 ? n : fallback;
}

// A QMP connection: one command at a time, events skipped.
class qmp {
 public:
  bool connect(const std::string& path) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      close();
      return false;
    }
    std::string greeting;
    if (!line(greeting, 10000) || greeting.find("QMP") == std::string::npos) return false;
    return command(R"({"execute":"qmp_capabilities"})").find("\"return\"") != std::string::npos;
  }
  bool ok() const { return fd_ >= 0; }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  // The answer line ("return" or "error"), or "" when the connection failed.
  std::string command(const std::string& json, int timeout_ms = 60000) {
    const std::string out = json + "\n";
    if (fd_ < 0 || ::send(fd_, out.data(), out.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(out.size()))
      return "";
    std::string reply;
    while (line(reply, timeout_ms)) {
      if (reply.find("\"return\"") != std::string::npos || reply.find("\"error\"") != std::string::npos)
        return reply;
    }
    return "";
  }
  std::string human(const std::string& command_line) {
    return command(R"({"execute":"human-monitor-command","arguments":{"command-line":")" + command_line +
                   R"("}})");
  }

 private:
  bool line(std::string& out, int timeout_ms) {
    const auto end = clock_type::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      const auto nl = buf_.find('\n');
      if (nl != std::string::npos) {
        out = buf_.substr(0, nl);
        buf_.erase(0, nl + 1);
        return true;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - clock_type::now()).count();
      if (left <= 0) return false;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left)) <= 0) return false;
      char chunk[4096];
      const ssize_t n = ::read(fd_, chunk, sizeof chunk);
      if (n <= 0) return false;
      buf_.append(chunk, static_cast<size_t>(n));
    }
  }
  int fd_ = -1;
  std::string buf_;
};

int boot(int argc, char** argv) {
  const std::string results_path = argv[2], shots = argv[3], log_path = argv[4];
  const std::string kernel = argv[5], root = argv[6], card = argv[7];
  std::vector<std::string> args;
  for (int i = 8; i < argc; ++i) args.push_back(argv[i]);
  if (args.empty()) args.push_back("qemu-system-arm");
  const std::string sock = shots + "/qmp.sock";
  ::unlink(sock.c_str());
  // The guest's clock counts instructions, one a nanosecond (a 1 GHz core),
  // and runs at the real pace while the guest idles: what the scenario times
  // in the guest (holds, the launcher's restart) measures the programs, not
  // how busy this machine is with other work.
  for (const char* a :
       {"-M", "virt,highmem=off", "-cpu", "cortex-a15", "-icount", "shift=0,sleep=on", "-m", "512", "-display",
        "none", "-serial", "stdio", "-monitor", "none", "-nic", "none", "-no-reboot", "-device",
        "virtio-gpu-pci,xres=1280,yres=720", "-device", "sdhci-pci", "-drive", "if=none,id=sdimg", "-device",
        "sd-card,drive=sdimg,id=sdcard0"})
    args.push_back(a);
  // systemd shows a unit's status on the console only when it fails.
  args.insert(args.end(),
              {"-kernel", kernel, "-initrd", root, "-append",
               "console=ttyAMA0 quiet loglevel=1 rdinit=/lib/systemd/systemd systemd.show_status=error", "-qmp",
               "unix:" + sock + ",server=on,wait=off"});

  std::ofstream results(results_path);
  std::ofstream log(log_path);
  auto result = [&results](const std::string& line) {
    results << line << "\n";
    results.flush();
  };

  int to_vm[2], from_vm[2];
  if (::pipe2(to_vm, O_CLOEXEC) != 0 || ::pipe2(from_vm, O_CLOEXEC) != 0) return 2;
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Gone with the runner, however it ends.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(1);
    ::dup2(to_vm[0], 0);
    ::dup2(from_vm[1], 1);
    std::vector<char*> cargs;
    for (auto& a : args) cargs.push_back(a.data());
    cargs.push_back(nullptr);
    ::execvp(cargs[0], cargs.data());
    ::_exit(127);
  }
  g_qemu = pid;
  // qemu does not keep a parent-death signal, so a guard watches this
  // process instead: when the lifeline's write end closes (this process
  // ended, however), the guard kills qemu.
  int lifeline[2];
  if (::pipe2(lifeline, O_CLOEXEC) != 0) {
    ::kill(pid, SIGKILL);
    return 2;
  }
  const pid_t guard = ::fork();
  if (guard == 0) {
    ::close(lifeline[1]);
    for (int fd = 3; fd < 1024; ++fd)
      if (fd != lifeline[0]) ::close(fd);
    char c;
    while (::read(lifeline[0], &c, 1) < 0 && errno == EINTR) {
    }
    ::kill(pid, SIGKILL);
    ::_exit(0);
  }
  ::close(lifeline[0]);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) ::signal(s, kill_qemu_and_leave);
  ::signal(SIGPIPE, SIG_IGN);
  ::close(to_vm[0]);
  ::close(from_vm[1]);
  log << "# " ;
  for (auto& a : args) log << a << " ";
  log << "\n";

  const auto start = clock_type::now();
  const auto boot_end = start + std::chrono::seconds(env_seconds("ZR_VM_BOOT_SECONDS", 180));
  const auto end = start + std::chrono::seconds(env_seconds("ZR_VM_SECONDS", 900));
  bool spoke = false, done = false;
  qmp mon;
  std::string pending;
  auto answer = [&](bool ok) {
    const char* a = ok ? "ok\n" : "no\n";
    if (::write(to_vm[1], a, 3) != 3) log << "# answer not written\n";
  };
  auto seconds = [&start] {
    return std::chrono::duration<double>(clock_type::now() - start).count();
  };
  auto monitor = [&]() -> qmp& {
    if (!mon.ok()) {
      for (int i = 0; i < 100 && !mon.connect(sock); ++i) ::usleep(100000);
    }
    return mon;
  };

  while (!done) {
    const auto now = clock_type::now();
    if (!spoke && now > boot_end) {
      result("fail vm-boot the VM said nothing within " + std::to_string(env_seconds("ZR_VM_BOOT_SECONDS", 180)) + " s");
      break;
    }
    if (now > end) {
      result("fail vm-time the scenario was not done within " + std::to_string(env_seconds("ZR_VM_SECONDS", 900)) + " s");
      break;
    }
    pollfd p{from_vm[0], POLLIN, 0};
    if (::poll(&p, 1, 500) <= 0) continue;
    char chunk[4096];
    const ssize_t n = ::read(from_vm[0], chunk, sizeof chunk);
    if (n <= 0) {
      result("fail vm-exit qemu ended before the scenario was done");
      break;
    }
    pending.append(chunk, static_cast<size_t>(n));
    for (auto nl = pending.find('\n'); nl != std::string::npos; nl = pending.find('\n')) {
      std::string line = pending.substr(0, nl);
      pending.erase(0, nl + 1);
      while (!line.empty() && (line.back() == '\r')) line.pop_back();
      char stamp[32];
      std::snprintf(stamp, sizeof stamp, "%8.2f ", seconds());
      log << stamp << line << "\n";
      log.flush();
      const auto at = line.find("@@VM ");
      if (at == std::string::npos) continue;
      if (!spoke) {
        spoke = true;
        result("info vm-up " + std::to_string(seconds()));
      }
      std::istringstream f(line.substr(at + 5));
      std::string verb;
      f >> verb;
      if (verb == "check") {
        std::string name, verdict, detail;
        f >> name >> verdict;
        std::getline(f >> std::ws, detail);
        result((verdict == "pass" ? "pass " : "fail ") + name + (detail.empty() ? "" : " " + detail));
      } else if (verb == "info") {
        std::string rest;
        std::getline(f >> std::ws, rest);
        char at_run[48];
        std::snprintf(at_run, sizeof at_run, " (%.2f s into the run)", seconds());
        result("info " + rest + at_run);
      } else if (verb == "shot") {
        std::string name, other;
        f >> name >> other;
        const std::string r = monitor().command(R"({"execute":"screendump","arguments":{"filename":")" + shots +
                                                "/" + name + R"(.ppm"}})");
        const bool ok = r.find("\"return\"") != std::string::npos;
        result(ok ? "shot " + name + (other.empty() ? "" : " " + other) : "fail screendump-" + name + " " + r);
        answer(ok);
      } else if (verb == "card") {
        std::string what;
        f >> what;
        const std::string r = what == "insert" ? monitor().human("change sdimg " + card + " raw")
                                               : monitor().human("eject -f sdimg");
        const bool ok = r.find("\"return\"") != std::string::npos && r.find("rror") == std::string::npos;
        if (!ok) result("fail card-" + what + " " + r);
        answer(ok);
      } else if (verb == "done") {
        result("info vm-done " + std::to_string(seconds()));
        done = true;
      }
    }
  }
  // The guard goes first: once qemu is reaped its pid may be another's.
  if (guard > 0) {
    ::kill(guard, SIGKILL);
    ::waitpid(guard, nullptr, 0);
  }
  if (monitor().ok()) monitor().command(R"({"execute":"quit"})", 3000);
  for (int i = 0; i < 30; ++i) {
    if (::waitpid(pid, nullptr, WNOHANG) == pid) {
      g_qemu = -1;
      break;
    }
    ::usleep(100000);
  }
  if (g_qemu > 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    g_qemu = -1;
  }
  return done ? 0 : 1;
}

struct ppm {
  int width = 0, height = 0;
  std::string pixels;
};

bool read_ppm(const std::string& path, ppm& out) {
  std::ifstream f(path, std::ios::binary);
  std::string magic;
  int maxval = 0;
  if (!(f >> magic >> out.width >> out.height >> maxval) || magic != "P6" || maxval != 255) return false;
  f.get();
  out.pixels.assign(static_cast<size_t>(out.width) * out.height * 3, '\0');
  return static_cast<bool>(f.read(out.pixels.data(), static_cast<std::streamsize>(out.pixels.size())));
}

// "" when equal, else what differs.
std::string differ(const ppm& a, const ppm& b) {
  if (a.width != b.width || a.height != b.height)
    return std::to_string(a.width) + "x" + std::to_string(a.height) + " against " + std::to_string(b.width) +
           "x" + std::to_string(b.height);
  long count = 0, first = -1;
  for (size_t i = 0; i < a.pixels.size(); i += 3) {
    if (a.pixels.compare(i, 3, b.pixels, i, 3) != 0) {
      if (first < 0) first = static_cast<long>(i / 3);
      ++count;
    }
  }
  if (count == 0) return "";
  return std::to_string(count) + " of " + std::to_string(a.width * a.height) + " pixels differ, the first at (" +
         std::to_string(first % a.width) + ", " + std::to_string(first / a.width) + ")";
}

int compare(char** argv) {
  const std::string results = argv[2], host = argv[3], vm = argv[4], host_log = argv[5];
  int passed = 0, failed = 0;
  auto report = [&](bool pass, const std::string& name, const std::string& detail) {
    (pass ? passed : failed)++;
    std::printf("%s %s%s%s\n", pass ? "PASS" : "FAIL", name.c_str(), detail.empty() ? "" : ": ", detail.c_str());
  };
  std::ifstream r(results);
  bool any = false;
  for (std::string line; std::getline(r, line);) {
    any = true;
    std::istringstream f(line);
    std::string kind, name, rest;
    f >> kind >> name;
    std::getline(f >> std::ws, rest);
    if (kind == "pass" || kind == "fail") {
      report(kind == "pass", "vm " + name, rest);
    } else if (kind == "shot") {
      ppm a, b;
      if (!read_ppm(vm + "/" + name + ".ppm", a)) {
        report(false, "screen " + name, "no screendump");
        continue;
      }
      if (!read_ppm(host + "/" + name + ".ppm", b)) {
        report(false, "screen " + name, "no host frame");
      } else {
        const std::string d = differ(a, b);
        report(d.empty(), "screen " + name + " equals the host frame", d);
      }
      if (!rest.empty()) {
        ppm c;
        const std::string d = read_ppm(vm + "/" + rest + ".ppm", c) ? differ(a, c) : "no screendump " + rest;
        report(d.empty(), "screen " + name + " equals screen " + rest, d);
      }
    } else if (kind == "info") {
      std::printf("info %s %s\n", name.c_str(), rest.c_str());
    }
  }
  if (!any) report(false, "vm", "no results");
  std::ifstream h(host_log);
  for (std::string line; std::getline(h, line);) {
    const auto at = line.find("@@VM check ");
    if (at == std::string::npos) continue;
    std::istringstream f(line.substr(at + 11));
    std::string name, verdict, detail;
    f >> name >> verdict;
    std::getline(f >> std::ws, detail);
    report(verdict == "pass", "host " + name, detail);
  }
  std::printf("%d passed, %d failed\n", passed, failed);
  return failed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "boot" && argc >= 8) return boot(argc, argv);
  if (mode == "compare" && argc == 6) return compare(argv);
  std::fputs("usage: zr_vm_run boot RESULTS SHOTS LOG KERNEL ROOT CARD [QEMU...]\n"
             "       zr_vm_run compare RESULTS HOST_SHOTS VM_SHOTS HOST_LOG\n",
             stderr);
  return 2;
}
