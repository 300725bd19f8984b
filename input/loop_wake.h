// What other threads (the hot-plug monitor) hand the launcher thread: a
// request for the input devices, the card's comings and goings, and the
// wake-up that ends the launcher's wait so it looks at them. Only the
// launcher thread acts on them, between its waits, so it never waits on or
// reads a descriptor that was closed, and perhaps reused, under it.
#pragma once

#include <cstdint>

enum class input_request : int { none, close_all, reopen_all };

// The card's messages since the start, counted: two passes apart a card may
// have gone and another come, and both must be seen.
struct card_news {
  uint32_t inserted = 0;  // "add" messages
  uint32_t removed = 0;   // "remove" messages
  bool present = false;   // what the last of them said
};

// Any thread: records the request (a later one replaces an earlier) and
// wakes the wait.
void request_input(input_request request);
// Any thread: counts one card message and wakes the wait.
void post_card_change(bool inserted);

// Launcher thread: the pending input request, now none again.
input_request take_input_request();
// Launcher thread: drops a pending request; a reopen of every slot settles it.
void settle_input_request();
// Launcher thread: the card's messages so far.
card_news read_card_news();

// The descriptor that is readable while something was handed over; the wait
// watches it. Emptied by consume_wake.
int loop_wake_fd();
void consume_wake();
