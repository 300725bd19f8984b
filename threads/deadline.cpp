#include "threads/deadline.h"

namespace zr {
namespace {

constexpr std::int64_t kUsPerSec = 1000000;
constexpr std::int64_t kNsPerSec = 1000000000;

}  // namespace

wait_deadline scond_deadline(std::int64_t now_sec, std::int64_t now_nsec, std::int64_t timeout_us,
                             std::int64_t max_sec) {
  const wait_deadline farthest{max_sec, kNsPerSec - 1};
  if (timeout_us < 0) timeout_us = 0;

  // The clock hands out nanoseconds in range; fold anything else into seconds
  // so the sums below stay small.
  std::int64_t carry = now_nsec / kNsPerSec;
  std::int64_t nsec = now_nsec % kNsPerSec;
  if (nsec < 0) {
    nsec += kNsPerSec;
    --carry;
  }

  // Below 2e9, so even a 32-bit long would hold it.
  nsec += (timeout_us % kUsPerSec) * 1000;
  carry += nsec / kNsPerSec;
  nsec %= kNsPerSec;

  std::int64_t sec = 0;
  if (__builtin_add_overflow(now_sec, timeout_us / kUsPerSec, &sec) ||
      __builtin_add_overflow(sec, carry, &sec) || sec > max_sec) {
    return farthest;
  }
  return {sec, nsec};
}

}  // namespace zr
