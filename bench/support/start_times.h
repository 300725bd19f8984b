// Timing a program's start from outside: spawned with a start time taken just
// before, its steps read from the DRM double's time log (ZR_DRMDOUBLE_TIMES,
// here a FIFO the bench blocks on, so it does not poll beside the run).
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zr::bench {

// CLOCK_MONOTONIC, as the double's time points.
long long now_ns();

// Where a stage's files go: in memory where there is some, so a frame backed
// by the double's state file is not written out to a disk meanwhile.
std::string stage_parent();

// A program spawned with the bench's environment plus `env`, its standard
// output and error into the file `output` when one is named.
struct child {
  pid_t pid = -1;
  long long start = 0;  // taken just before the spawn
};
std::optional<child> spawn(const char* program, std::vector<std::string> args, std::vector<std::string> env,
                           const std::string& output = "");

// The dynamic loader this build's programs run under: the bench's own.
std::string program_loader();

// One line of the double's time log.
struct time_point {
  long long ns = 0;
  int pid = 0;
  std::string event, what;
};

// A FIFO for the time log, both ends held open by the bench: the readers
// never block on open, and the log never reads as ended between programs.
class times_fifo {
 public:
  explicit times_fifo(std::string path);
  ~times_fifo();
  times_fifo(const times_fifo&) = delete;
  times_fifo& operator=(const times_fifo&) = delete;
  const std::string& path() const { return path_; }
  // Reads lines into `points` until `done` holds or `give_up` (now_ns) has
  // passed; waits only while there is nothing to read.
  bool read(std::vector<time_point>& points, long long give_up, const std::function<bool()>& done) const;
  // Drops what is there to read.
  void drain() const;

 private:
  std::string path_;
  int rd_ = -1, wr_ = -1;
};

// The n-th (0-based) point of `pid` with this event and path; 0 when absent.
long long point(const std::vector<time_point>& points, int pid, const char* event, const char* what = "",
                int n = 0);
// The last such point; 0 when absent.
long long last_point(const std::vector<time_point>& points, int pid, const char* event, const char* what);

// Processor time of a run, in ms.
double cpu_ms(const rusage& ru);

}  // namespace zr::bench
