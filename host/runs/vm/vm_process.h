// The launcher's process: started (on the PC), watched until it is idle.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>

namespace zr::vm {

// Forks and runs `program`, its output to `log` (appended, or from empty); a
// signal that ends this program kills it too.
pid_t start_launcher(const std::string& program, const std::string& log, bool append);
// True once the launcher has sat in its wait for keys for three looks in a row.
bool wait_idle(pid_t pid, std::chrono::milliseconds limit);
// Seconds on the monotonic clock since `from`.
double seconds_since(std::chrono::steady_clock::time_point from);

}  // namespace zr::vm
