// A program that brings the display up, draws a known picture and ends
// without releasing it: what a preloaded DRM double must catch.
// Left half red, right half blue, a white first row.
#include "display/fb_display.h"
#include "display/frame_damage.h"

int main() {
  if (fb_init(&g_fb) != 0) return 1;
  for (int y = 0; y < g_fb.height; ++y)
    for (int x = 0; x < g_fb.width; ++x)
      g_fb.buffer[y * g_fb.width + x] = y == 0 ? 0xffffffffu : x < g_fb.width / 2 ? 0xffff0000u : 0xff0000ffu;
  zr::frame_damage_all();
  fb_flush(&g_fb);
  return 0;
}
