#include "tests/support/peak_memory.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

namespace zr::test {
namespace {

struct child_result {
  int status = -1;
  long max_rss_kb = 0;
};

child_result run_child(const std::function<int()>& work) {
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    // No destructors, no leak check, no test framework at exit: just the status.
    ::_exit(work ? work() & 0xFF : 0);
  }
  child_result out;
  if (pid < 0) return out;
  int status = 0;
  rusage usage{};
  if (::wait4(pid, &status, 0, &usage) != pid) return out;
  if (WIFEXITED(status)) out.status = WEXITSTATUS(status);
  out.max_rss_kb = usage.ru_maxrss;
  return out;
}

}  // namespace

peak_result peak_memory_of(const std::function<int()>& work) {
  const child_result idle = run_child(nullptr);
  const child_result busy = run_child(work);
  peak_result out;
  out.status = busy.status;
  out.added_bytes = (static_cast<std::int64_t>(busy.max_rss_kb) - idle.max_rss_kb) * 1024;
  return out;
}

double instrumented_memory_factor() {
#if defined(__SANITIZE_ADDRESS__)
  return 2.5;
#else
  return 1.0;
#endif
}

}  // namespace zr::test
