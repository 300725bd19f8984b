/*
 * Measures what one load adds to peak resident memory. The load probe runs once loading nothing
 * and once loading the file, each in a child of its own, and the two reported kB peaks are
 * subtracted.
 */
#include "tests/support/peak_memory.h"

#include <sys/wait.h>

#include <fstream>

#include "tests/support/test_support.h"

namespace zr::test {
namespace {

struct probe_run {
  int status = -1;
  long max_rss_kb = 0;
};

probe_run run_probe(std::vector<std::string> args) {
  probe_run out;
  const TempDir dir;
  const std::string report = dir.at("peak");
  args.insert(args.begin(), report);
  const pid_t pid = spawn_program(ZR_LOAD_PROBE, args, {});
  if (pid < 0) return out;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return out;
  if (WIFEXITED(status)) out.status = WEXITSTATUS(status);
  // A probe that wrote no report leaves max_rss_kb at 0.
  std::ifstream(report) >> out.max_rss_kb;
  return out;
}

}  // namespace

peak_result load_peak(const std::string& what, const std::string& file) {
  const probe_run idle = run_probe({"none"});
  const probe_run busy = run_probe({what, file});
  peak_result out;
  out.status = busy.status;
  // Example: a busy peak of 5200 kB over an idle one of 4800 kB gives 400 × 1024 = 409600 bytes.
  out.added_bytes = (static_cast<std::int64_t>(busy.max_rss_kb) - idle.max_rss_kb) * 1024;
  return out;
}

double instrumented_memory_factor() {
#if defined(__SANITIZE_ADDRESS__)
  return 2.0;
#else
  return 1.0;
#endif
}

}  // namespace zr::test
