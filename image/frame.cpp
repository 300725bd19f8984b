#include "image/frame.h"

#include <cstdio>
#include <cstring>

int initfb() {
  // The DRM path never sets fd, so a live buffer also means the frame is up:
  // bringing it up again would open a second device over the first.
  if (g_fb.fd != 0 || g_fb.buffer) return 0;
  if (fb_init(&g_fb) < 0) {
    std::puts("fb_init failed.");
    return -1;
  }
  return 0;
}

fb_info* getframe() { return &g_fb; }

void deinitfb() {
  fb_release(&g_fb);
  std::memset(&g_fb, 0, sizeof g_fb);
}
