/*
 * Holds one card_news record behind a mutex: posts count each message and wake the loop, and reads
 * hand back a copy made under the lock.
 */
#include "core/card_news.h"

#include <mutex>

#include "input/loop_wake.h"

namespace {

std::mutex card_lock;
card_news card;  // guarded by card_lock

}  // namespace

void post_card_change(bool inserted) {
  {
    const std::lock_guard<std::mutex> hold(card_lock);
    if (inserted) {
      ++card.inserted;
    } else {
      ++card.removed;
    }
    card.present = inserted;
  }
  // Woken only after the lock is released, so the woken loop's read need not wait on it.
  wake_loop();
}

card_news read_card_news() {
  const std::lock_guard<std::mutex> hold(card_lock);
  return card;
}
