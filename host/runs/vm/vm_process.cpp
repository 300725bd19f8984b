// The launcher's process: started (on the PC), watched until it is idle.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "host/runs/vm/vm_io.h"
#include "host/runs/vm/vm_process.h"

namespace zr::vm {

namespace {

volatile pid_t g_launcher = -1;

// Stopped from outside: the launcher goes too.
void end_with_launcher(int sig) {
  if (g_launcher > 0) ::kill(g_launcher, SIGKILL);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

// The launcher's main thread is blocked in its wait for keys: everything
// written so far has been read and drawn (once it holds for a few looks).
bool launcher_idle(pid_t pid) {
  const std::string base = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid);
  const std::string stat = read_text(base + "/stat");
  const auto close_paren = stat.rfind(')');
  if (close_paren == std::string::npos || close_paren + 2 >= stat.size()) return false;
  if (stat[close_paren + 2] != 'S') return false;
  const std::string wchan = read_text(base + "/wchan");
  return wchan.find("select") != std::string::npos || wchan.find("poll_schedule") != std::string::npos;
}

}  // namespace

pid_t start_launcher(const std::string& program, const std::string& log, bool append) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC) | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::dup2(fd, 1);
      ::dup2(fd, 2);
    }
    const int null = ::open("/dev/null", O_RDONLY);
    if (null >= 0) ::dup2(null, 0);
    ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  g_launcher = pid;
  for (int s : {SIGINT, SIGTERM, SIGHUP}) ::signal(s, end_with_launcher);
  return pid;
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

double seconds_since(std::chrono::steady_clock::time_point from) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

}  // namespace zr::vm
