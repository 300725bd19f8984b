// Display mode: the process-wide helpers of the application core and the
// steps the process entry runs.
#pragma once

#include <cstdint>

#include "base/tick.h"

void delay_ms(int32_t ms);
// Shows the buffer once more, starts a background sync and drops the page cache.
void preinit();
// Plays the start-up video full screen and returns when the player has ended.
void logo_play();
