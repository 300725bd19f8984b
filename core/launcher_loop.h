// The launcher loop: waits for keys on the input devices, routes each event
// by the launcher state, and paints between events.
#pragma once

// Reads and routes one event from each device the last wait found readable:
// to the current page, the SD card prompt or the main menu. 0, or -1 when a
// read failed or a synchronisation record ended the pass early.
int keyboard_update();

// One turn of the loop: wait (unless a game has the keys), route, paint.
void launcher_pass();

// Opens the input devices and runs launcher_pass for ever.
[[noreturn]] void EventLoop(void* unused);
