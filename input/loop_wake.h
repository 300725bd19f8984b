// What other threads (the hot-plug monitor) hand the launcher thread: a
// request for the input devices, and the wake-up that ends the launcher's
// wait so it looks at what was handed over (this request, the card's news).
// Only the launcher thread acts on them, between its waits, so it never
// waits on or reads a descriptor that was closed, and perhaps reused, under
// it.
#pragma once

enum class input_request : int { none, close_all, reopen_all };

// Any thread: records the request (a later one replaces an earlier) and
// wakes the wait.
void request_input(input_request request);
// Any thread: ends the launcher's wait, so it looks at what was handed over.
void wake_loop();

// Launcher thread: the pending input request, now none again.
input_request take_input_request();
// Launcher thread: drops a pending request; a reopen of every slot settles it.
void settle_input_request();

// The descriptor that is readable while something was handed over; the wait
// watches it. Emptied by consume_wake.
int loop_wake_fd();
void consume_wake();
