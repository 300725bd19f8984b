// Absolute deadline of a timed condition wait, kept apart from the clock so
// the arithmetic can be checked with any "now".
#pragma once

#include <cstdint>
#include <ctime>
#include <limits>

namespace zr {

struct wait_deadline {
  std::int64_t sec;
  std::int64_t nsec;  // always in [0, 1000000000)
};

// `now` plus `timeout_us` microseconds. A negative time-out counts as 0.
// Seconds beyond `max_sec` (the largest time_t of the build: 32 bits on the
// board) are clamped to {max_sec, 999999999}, the farthest deadline the
// clock can name, instead of wrapping into the past.
wait_deadline scond_deadline(std::int64_t now_sec, std::int64_t now_nsec, std::int64_t timeout_us,
                             std::int64_t max_sec = std::numeric_limits<std::time_t>::max());

}  // namespace zr
