// Display mode: the process-wide helpers of the application core and the
// steps the process entry runs.
#pragma once

#include <time.h>

#include <cstdint>

// Milliseconds of the monotonic clock; wraps every 2^32 ms, so compare two
// ticks by their unsigned difference.
uint32_t GetTickCount();
// The tick of a monotonic clock reading, in the same wrapping 32-bit arithmetic.
uint32_t tick_of(const timespec& ts);
void delay_ms(int32_t ms);
// Shows the buffer once more, starts a background sync and drops the page cache.
void preinit();
// Plays the start-up video full screen and returns when the player has ended.
void logo_play();
