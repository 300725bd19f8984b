// The millisecond tick every part of the launcher measures time with.
#pragma once

#include <time.h>

#include <cstdint>

// Milliseconds of the monotonic clock; wraps every 2^32 ms, so compare two
// ticks by their unsigned difference.
uint32_t GetTickCount();

// The tick of a monotonic clock reading, in the same wrapping 32-bit arithmetic.
inline uint32_t tick_of(const timespec& ts) {
  return static_cast<uint32_t>(ts.tv_sec) * 1000u + static_cast<uint32_t>(ts.tv_nsec / 1000000);
}
