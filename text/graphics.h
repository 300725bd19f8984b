// Software surface engine: one 32-bit draw target, a current colour, coverage
// masks blended through it (glyphs, icons), fills, copies, four rotations and
// an overscan margin.
#pragma once

#include <cstdint>

struct gr_surface {
  int32_t width;
  int32_t height;
  int32_t row_bytes;
  int32_t pixel_bytes;  // 4 for the draw target, 1 for coverage masks
  unsigned char* data;
};

struct gr_font_info {
  gr_surface* texture;  // 1 byte per pixel: 96 cells, a bold row below when twice as tall
  int32_t char_width;
  int32_t char_height;
};

// Describes the draw target (pixels stay the caller's) and loads the system font.
int gr_init(int width, int height, int row_bytes, int bits_per_pixel, void* pixels);
void gr_exit();

// Reads a gray PNG glyph strip (96 cells; cell height is half the picture)
// into a new font. 0, or a negative result code of res_create_alpha_surface;
// a strip too small for a cell of at least 1 x 1 is refused with -7.
int gr_init_font(const char* path, gr_font_info** out);

void gr_color(int r, int g, int b, int a);
void gr_clear();
void gr_fill(int x1, int y1, int x2, int y2);
void gr_blit(const gr_surface* source, int sx, int sy, int w, int h, int dx, int dy);
void gr_text(const gr_font_info* font, int x, int y, const char* s, unsigned char bold);
void gr_texticon(int x, int y, const gr_surface* icon);

int gr_measure(const gr_font_info* font, const char* s);
gr_font_info* gr_sys_font();
void gr_font_size(const gr_font_info* font, int* x, int* y);
int gr_fb_width();
int gr_fb_height();
unsigned int gr_get_width(const gr_surface* surface);
unsigned int gr_get_height(const gr_surface* surface);

// 0 none, 1 right, 2 down, 3 left. Other values are kept, and drawing then
// reports "invalid rotation" and draws nothing.
void gr_rotate(int rotation);
void gr_flip();
void gr_fb_blank(bool blank);

// The current colour, 0xAARRGGBB.
uint32_t gr_current_color();
// Margin added to every drawing position and taken twice off the usable size.
void gr_set_overscan(int offset_x, int offset_y);
