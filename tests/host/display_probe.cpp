// A program that brings the display up, draws a known picture and ends
// without releasing it: what a preloaded DRM double must catch.
// Left half red, right half blue, a white first row.
#include "facade/drawing.h"

int main() {
  if (initfb() != 0) return 1;
  zr::painter p = screen_painter();
  p.fill({0, 0, g_fb.width / 2, g_fb.height}, 0xffff0000u);
  p.fill({g_fb.width / 2, 0, g_fb.width, g_fb.height}, 0xff0000ffu);
  p.fill({0, 0, g_fb.width, 1}, 0xffffffffu);
  displayframe();
  return 0;
}
