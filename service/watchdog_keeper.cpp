#include "service/watchdog_keeper.h"

#include <poll.h>
#include <sys/eventfd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "service/service_notify.h"
#include "threads/threading.h"

namespace zr {

watchdog_keeper::watchdog_keeper() {
  if (beat_period().count() == 0) return;
  stop_.reset(::eventfd(0, EFD_CLOEXEC));
  if (stop_.valid()) thread_ = sthread_create(&watchdog_keeper::run, this);
  // Without it a game that outlasts the watchdog's time is ended with the launcher.
  if (thread_ == nullptr) std::fprintf(stderr, "watchdog keeper not started: %s\n", std::strerror(errno));
}

watchdog_keeper::~watchdog_keeper() {
  if (thread_ == nullptr) return;
  // Written once, the count cannot overflow: the thread always hears it.
  ::eventfd_write(stop_.get(), 1);
  sthread_join(thread_);
  service_beat();
}

// A poll's time-out runs on the monotonic clock: setting the time of day
// (a game may) neither stops nor hurries the beats.
void watchdog_keeper::run(void* self) {
  const int stop = static_cast<watchdog_keeper*>(self)->stop_.get();
  const int period_ms = static_cast<int>(beat_period().count());
  for (;;) {
    service_beat();
    pollfd p{stop, POLLIN, 0};
    const int r = ::poll(&p, 1, period_ms);
    if (r > 0 || (r < 0 && errno != EINTR)) return;
  }
}

}  // namespace zr
