// Alone in its file: a program linked with the library may bring a clock of
// its own, as tests of the 5-second hold do.
#include "base/tick.h"

uint32_t GetTickCount() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return tick_of(ts);
}
