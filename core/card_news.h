// The card's comings and goings as the hot-plug monitor hands them to the
// launcher thread: counted, so that two passes apart a card gone and another
// come are both seen, and each waking the loop's wait.
#pragma once

#include <cstdint>

struct card_news {
  uint32_t inserted = 0;  // "add" messages
  uint32_t removed = 0;   // "remove" messages
  bool present = false;   // what the last of them said
};

// Any thread: counts one card message and wakes the loop's wait.
void post_card_change(bool inserted);
// Launcher thread: the card's messages so far.
card_news read_card_news();
