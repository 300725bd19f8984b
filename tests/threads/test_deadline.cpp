/*
 * Checks scond_deadline, which adds a time-out in microseconds to a clock reading in seconds and
 * nanoseconds and returns the deadline as seconds and nanoseconds. It carries nanoseconds past a
 * second into the seconds and treats a negative time-out as no wait. With a fourth argument, the
 * largest seconds value the clock holds, a deadline that would pass it is held at that value with
 * 999999999 nanoseconds instead of wrapping.
 */
#include "threads/deadline.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

using zr::scond_deadline;

// This is the seconds limit of a 32-bit time_t.
constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();

void expect_deadline(zr::wait_deadline d, std::int64_t sec, std::int64_t nsec) {
  EXPECT_EQ(d.sec, sec);
  EXPECT_EQ(d.nsec, nsec);
}

TEST(ScondDeadline, AddsTheTimeoutAndCarriesNanoseconds) {
  expect_deadline(scond_deadline(10, 700000000, 1500000), 12, 200000000);
  expect_deadline(scond_deadline(10, 700000000, 0), 10, 700000000);
  // 1 microsecond is 1000 ns: 999999999 + 1000 carries one second and leaves 999.
  expect_deadline(scond_deadline(10, 999999999, 1), 11, 999);
  expect_deadline(scond_deadline(10, 0, 999999), 10, 999999000);
  expect_deadline(scond_deadline(10, 1, 999999), 10, 999999001);
  expect_deadline(scond_deadline(0, 999999999, 999999), 1, 999998999);
}

TEST(ScondDeadline, NegativeTimeoutMeansNow) {
  expect_deadline(scond_deadline(10, 700000000, -1), 10, 700000000);
  expect_deadline(scond_deadline(10, 700000000, -1500000), 10, 700000000);
  expect_deadline(scond_deadline(10, 700000000, std::numeric_limits<std::int64_t>::min()), 10, 700000000);
}

// The board's time_t has 32 bits: a long time-out must not wrap the deadline
// into the past, which would make the wait return at once.
TEST(ScondDeadline, ClampsAtTheLargestSecondsOfA32BitClock) {
  const std::int64_t now = 1800000000;  // 2027
  expect_deadline(scond_deadline(now, 5, 3600LL * 1000000, kInt32Max), now + 3600, 5);
  // Landing exactly on the limit is not clamped, so the 5 ns survive.
  expect_deadline(scond_deadline(now, 5, (kInt32Max - now) * 1000000, kInt32Max), kInt32Max, 5);
  // One second more would pass the limit, so the nanoseconds become 999999999.
  expect_deadline(scond_deadline(now, 5, (kInt32Max - now + 1) * 1000000, kInt32Max), kInt32Max, 999999999);
  expect_deadline(scond_deadline(kInt32Max, 999999999, 1, kInt32Max), kInt32Max, 999999999);
  expect_deadline(scond_deadline(now, 0, kInt64Max, kInt32Max), kInt32Max, 999999999);
}

TEST(ScondDeadline, LargestTimeoutFitsA64BitClock) {
  // kInt64Max microseconds are 9223372036854 seconds plus 775807 microseconds, that is 775807000
  // ns, which still fits a 64-bit clock.
  expect_deadline(scond_deadline(1800000000, 0, kInt64Max, kInt64Max), 1800000000 + kInt64Max / 1000000,
                  (kInt64Max % 1000000) * 1000);
  // The sum passes kInt64Max, so it clamps like the 32-bit case.
  expect_deadline(scond_deadline(kInt64Max - 1, 900000000, kInt64Max, kInt64Max), kInt64Max, 999999999);
  expect_deadline(scond_deadline(kInt64Max, 999999999, 1, kInt64Max), kInt64Max, 999999999);
}

}  // namespace
