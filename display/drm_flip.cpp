// Page-flip waiting and the signal-driven re-setup request.
#include <poll.h>
#include <signal.h>

#include "display/drm_display.h"

void drm_flip_handler(int, unsigned int, unsigned int, unsigned int, void* user_data) {
  if (user_data) *static_cast<int*>(user_data) = 0;
}

void drm_wait_flip(drm_dev* dev, int timeout_ms) {
  while (dev->flip_pending) {
    dev->pollfd.revents = 0;
    if (poll(&dev->pollfd, 1, timeout_ms) <= 0) break;
    // A device that stays readable but yields no event would spin here forever.
    if (drmHandleEvent(dev->fd, &dev->evctx) != 0) break;
  }
}

void drm_sighandler(int sig) {
  drm_dev* dev = pdev;
  if (dev && sig == SIGUSR2) dev->invalid = 1;
}

void drm_install_sighandler(drm_dev*) {
  struct sigaction act{};
  act.sa_handler = drm_sighandler;
  sigemptyset(&act.sa_mask);
  act.sa_flags = SA_RESTART;
  sigaction(SIGUSR2, &act, nullptr);
}

int drm_invalide() {
  drm_dev* dev = pdev;
  return dev && dev->invalid ? 1 : 0;
}
