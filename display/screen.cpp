#include "display/screen.h"

#include <unistd.h>

#include <cstddef>
#include <cstdio>

#include "display/drm_display.h"

namespace zr {

int screen_up(screen& s) {
  // The DRM path never sets fd, so a live buffer also means the screen is up:
  // bringing it up again would open a second device over the first.
  if (s.fb.fd != 0 || s.fb.buffer) return 0;
  if (fb_init(&s.fb) < 0) {
    std::puts("fb_init failed.");
    return -1;
  }
  // Putting the frame on the plane showed all of it: nothing is owed.
  s.damage.clear();
  return 0;
}

void screen_down(screen& s) {
  fb_release(&s.fb);
  s = screen{};
}

void screen_present(screen& s) {
  if (drm_flush(s.damage.rects())) s.damage.clear();
}

void screen_page_in(const screen& s) {
  if (!s.fb.buffer) return;
  const long page = ::sysconf(_SC_PAGESIZE);
  const std::size_t step = page > 0 ? static_cast<std::size_t>(page) / sizeof(uint32_t) : 1024;
  const std::size_t pixels = static_cast<std::size_t>(s.fb.width) * static_cast<std::size_t>(s.fb.height);
  // Volatile: the reads are the point, not their values.
  const volatile uint32_t* frame = s.fb.buffer;
  for (std::size_t i = 0; i < pixels; i += step) static_cast<void>(frame[i]);
}

frame screen_frame(screen& s) {
  if (!s.fb.buffer) return {};
  return {s.fb.buffer, s.fb.width, s.fb.height, s.fb.width, &s.damage};
}

}  // namespace zr
