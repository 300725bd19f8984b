// The launcher loop: waits for keys on the input devices, routes each event
// to whoever receives keys now, takes in what the hot-plug monitor handed
// over, and paints between events.
#pragma once

struct launcher_state;

// Reads and routes one event from each device the last wait found readable.
// 0, or -1 when a read failed or a synchronisation record ended the pass
// early. A handler that started a game or changed the devices ends the pass
// too: what the wait found readable before it no longer holds.
int keyboard_update();

// One turn of the loop: wait (unless a game has the keys), route, follow the
// monitor's news, hand on a long hold, paint.
void launcher_pass(launcher_state& s);

// Opens the input devices and runs launcher_pass for ever.
[[noreturn]] void EventLoop(void* unused);
