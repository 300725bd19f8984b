// The watchdog's beat for a call in which the launcher's loop cannot turn: a
// game, which may run for hours, is the loop's work while it runs.
#pragma once

#include "base/unique_fd.h"

namespace zr {

struct sthread;

// Beats on a thread of its own from construction to destruction, and once
// more when it goes, so the loop has a whole watchdog time to come back in.
// Without a watchdog it does nothing and starts no thread.
class watchdog_keeper {
 public:
  watchdog_keeper();
  ~watchdog_keeper();
  watchdog_keeper(const watchdog_keeper&) = delete;
  watchdog_keeper& operator=(const watchdog_keeper&) = delete;

 private:
  static void run(void* self);
  unique_fd stop_;  // an eventfd, written to end the thread
  sthread* thread_ = nullptr;
};

}  // namespace zr
