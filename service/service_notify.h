// What the launcher tells the service manager that started it (systemd's
// notification socket, $NOTIFY_SOCKET): that its first screen is shown, and
// that it is alive, for a watchdog that restarts it when it stops saying so.
// Started any other way (no socket, no watchdog asked for), nothing is sent.
#pragma once

#include <chrono>

namespace zr {

// READY=1: the first screen is presented, the start is done.
void service_ready();

// WATCHDOG=1 from a turn of the loop that takes keys, when a beat period has
// passed since the last beat.
void service_alive();

// WATCHDOG=1 now.
void service_beat();

// A quarter of the watchdog's time: the loop's turns come up to a whole
// wait apart (3.5 s) and may do seconds of work (pictures, a card's games),
// so its beats come late by that much. Zero when no watchdog is asked for.
std::chrono::milliseconds beat_period();

}  // namespace zr
