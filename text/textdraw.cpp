/*
 * Binds the gr_ surface engine to a framebuffer record and draws system-font text through it.
 * init_text must run first: until it sets the flag and caches the font's cell size, draw_text and
 * text_out draw nothing and return 0. The cached height both centres text vertically and gives the
 * top of the next line.
 */
#include "text/textdraw.h"

#include "display/fb_display.h"
#include "text/graphics.h"

namespace {

int char_width = 0;
int char_height = 0;
bool inited = false;

// A negative coordinate centres along that axis (signed division).
void centre(const char* text, int& x, int& y) {
  int w = gr_measure(gr_sys_font(), text);
  // Example: an 800-pixel-wide frame and a 120-pixel-wide text give x = (800 - 120) / 2 = 340.
  if (x < 0) x = (gr_fb_width() - w) / 2;
  if (y < 0) y = (gr_fb_height() - char_height) / 2;
}

}  // namespace

int init_text(fb_info* fb) {
  if (!fb) return -1;
  gr_init(int(fb->var.xres), int(fb->var.yres), int(fb->fix.line_length), int(fb->var.bits_per_pixel),
          fb->buffer);
  gr_font_size(gr_sys_font(), &char_width, &char_height);
  inited = true;
  return 0;
}

void deinit_text() {
  gr_exit();
  inited = false;
}

int draw_text(const char* text, int x, int y, unsigned char bold) {
  if (!inited) return 0;
  centre(text, x, y);
  gr_text(gr_sys_font(), x, y, text, bold);
  return y + char_height;
}

int text_out(const char* text, int x, int y, int box_width, int box_height, unsigned char bold) {
  if (!inited) return 0;
  int w = gr_measure(gr_sys_font(), text);
  centre(text, x, y);
  gr_text(gr_sys_font(), x + (box_width - w) / 2, y + (box_height - char_height) / 2, text, bold);
  return y + char_height;
}

void clear_screen() {
  gr_color(0, 0, 0, 255);
  gr_clear();
}
