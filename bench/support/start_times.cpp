/*
 * Helpers for timing program starts: a monotonic clock, a folder to stage files in, a launcher
 * that notes when it spawned, the dynamic loader's path, and a FIFO. The FIFO's text lines of the
 * form "ns pid event [what]" are parsed into time points by read. point and last_point then pick
 * times out of those points, and cpu_ms turns an rusage into milliseconds.
 */
#include "bench/support/start_times.h"

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <sstream>

extern char** environ;

namespace zr::bench {

// Uses the same clock as child.start and read's deadline, so their differences are meaningful.
long long now_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

std::string stage_parent() {
  struct stat st{};
  // Uses /dev/shm when it is a writable directory, and /tmp otherwise.
  const bool shm = stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) && access("/dev/shm", W_OK) == 0;
  return shm ? "/dev/shm" : "/tmp";
}

std::optional<child> spawn(const char* program, std::vector<std::string> args, std::vector<std::string> env,
                           const std::string& output) {
  // The inherited environment goes after the given entries, so the given ones come first in envp.
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  std::vector<char*> envp, argv;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  args.insert(args.begin(), program);
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's stdout is opened onto the output file, truncated, and stderr is duplicated from
  // it. Without an output file, the child shares the caller's streams.
  if (!output.empty()) {
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  }
  child c;
  // Taken just before posix_spawn, so the spawn call is counted.
  c.start = now_ns();
  const int rc = posix_spawn(&c.pid, program, &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return std::nullopt;
  return c;
}

std::string program_loader() {
  std::string path;
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* out) {
        // Returning 1 stops at the first object with a PT_INTERP header. That segment, at the load
        // base plus p_vaddr, holds the loader's path. The result is empty if no object has such a
        // header.
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          const ElfW(Phdr)& ph = info->dlpi_phdr[i];
          if (ph.p_type != PT_INTERP) continue;
          const auto at = info->dlpi_addr + ph.p_vaddr;
          *static_cast<std::string*>(out) = reinterpret_cast<const char*>(at);
          return 1;
        }
        return 0;
      },
      &path);
  return path;
}

times_fifo::times_fifo(std::string path) : path_(std::move(path)) {
  // The reader is opened first and non-blocking, so the write-only open finds a reader and does
  // not block. Keeping wr_ open makes an empty FIFO read as no data rather than end of file.
  mkfifo(path_.c_str(), 0600);
  rd_ = open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  wr_ = open(path_.c_str(), O_WRONLY | O_CLOEXEC);
}

times_fifo::~times_fifo() {
  close(rd_);
  close(wr_);
}

bool times_fifo::read(std::vector<time_point>& points, long long give_up, const std::function<bool()>& done) const {
  std::string text;
  for (;;) {
    char buf[4096];
    const ssize_t n = ::read(rd_, buf, sizeof buf);
    if (n > 0) {
      text.append(buf, static_cast<std::size_t>(n));
      // Only complete lines are consumed, and a partial tail waits for the next read. A line needs
      // ns, pid and event to be kept, while what may be missing.
      for (std::size_t end; (end = text.find('\n')) != std::string::npos; text.erase(0, end + 1)) {
        std::istringstream f(text.substr(0, end));
        time_point p;
        if (f >> p.ns >> p.pid >> p.event) {
          f >> p.what;
          points.push_back(p);
        }
      }
      if (done()) return true;
      continue;
    }
    if (done()) return true;
    // give_up is an absolute now_ns deadline. If it is 2.5 s away, poll waits up to 2500 ms, and a
    // deadline already past returns false.
    const long long left_ms = (give_up - now_ns()) / 1000000;
    if (left_ms <= 0) return false;
    pollfd pfd{rd_, POLLIN, 0};
    poll(&pfd, 1, static_cast<int>(left_ms));
  }
}

void times_fifo::drain() const {
  std::vector<time_point> points;
  // A deadline of 0 and a done that never holds read and discard whatever is buffered, then
  // return.
  read(points, 0, [] { return false; });
}

long long point(const std::vector<time_point>& points, int pid, const char* event, const char* what, int n) {
  for (const time_point& p : points)
    if (p.pid == pid && p.event == event && p.what == what && n-- == 0) return p.ns;
  return 0;
}

long long last_point(const std::vector<time_point>& points, int pid, const char* event, const char* what) {
  long long at = 0;
  for (const time_point& p : points)
    if (p.pid == pid && p.event == event && p.what == what) at = p.ns;
  return at;
}

double cpu_ms(const rusage& ru) {
  auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + t.tv_usec / 1e3; };
  // Sums user and system time, so 1 s and 250000 us of user time with no system time gives 1250
  // ms.
  return ms(ru.ru_utime) + ms(ru.ru_stime);
}

}  // namespace zr::bench
