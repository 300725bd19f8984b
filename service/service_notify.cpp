#include "service/service_notify.h"

#include <systemd/sd-daemon.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

namespace zr {

namespace {

using steady = std::chrono::steady_clock;

constexpr steady::rep kNever = std::numeric_limits<steady::rep>::min();
// The last beat, from the loop or a keeper's thread.
std::atomic<steady::rep> g_last_beat{kNever};

}  // namespace

std::chrono::milliseconds beat_period() {
  // Read once: the environment stays as the service manager set it, and a
  // game's commands see a WATCHDOG_PID that is not theirs.
  static const std::chrono::milliseconds period = [] {
    std::uint64_t usec = 0;
    if (sd_watchdog_enabled(0, &usec) <= 0) return std::chrono::milliseconds(0);
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::microseconds(usec / 4));
  }();
  return period;
}

void service_ready() {
  const int rc = sd_notify(0, "READY=1");
  if (rc < 0) std::fprintf(stderr, "service manager not told the launcher is up: %s\n", std::strerror(-rc));
}

void service_beat() {
  g_last_beat = steady::now().time_since_epoch().count();
  sd_notify(0, "WATCHDOG=1");
}

void service_alive() {
  const std::chrono::milliseconds period = beat_period();
  if (period.count() == 0) return;
  const steady::rep last = g_last_beat.load();
  if (last == kNever || steady::now() - steady::time_point(steady::duration(last)) >= period) service_beat();
}

}  // namespace zr
