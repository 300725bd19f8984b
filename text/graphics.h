// The surface engine: coverage masks (glyphs, icons) blended in a colour,
// fills and copies, placed through one of four rotations and an overscan
// margin, all drawn through a painter. It keeps no state of its own: the
// painter, the placement and the colour come with every call.
#pragma once

#include <cstdint>
#include <string_view>

#include "image/painter.h"
#include "text/glyph_sources.h"

struct gr_surface {
  int32_t width;
  int32_t height;
  int32_t row_bytes;
  int32_t pixel_bytes;  // 4 for pixels, 1 for coverage masks
  unsigned char* data;
};

struct gr_font_info {
  gr_surface* texture;  // 1 byte per pixel: 96 cells, a bold row below when twice as tall
  int32_t char_width;
  int32_t char_height;
};

// How logical positions land on the frame.
struct gr_view {
  // 0 none, 1 right, 2 down, 3 left. Other values make drawing report
  // "invalid rotation" and draw nothing.
  int rotation = 0;
  // Margin added to every drawing position and taken twice off the usable size.
  int offset_x = 0;
  int offset_y = 0;
};

// Reads a gray PNG glyph strip (96 cells; cell height is half the picture)
// into a new font. 0, or a negative result code of res_create_alpha_surface;
// a strip too small for a cell of at least 1 x 1 is refused with -7.
int gr_init_font(const char* path, gr_font_info** out);
// The system font from its PNG, or the one built in when that cannot be read;
// null only when memory runs out. Free it with gr_free_font.
gr_font_info* gr_load_system_font();
void gr_free_font(gr_font_info* font);

int gr_measure(const gr_font_info* font, const char* s);
void gr_font_size(const gr_font_info* font, int* x, int* y);
unsigned int gr_get_width(const gr_surface* surface);
unsigned int gr_get_height(const gr_surface* surface);

namespace zr::gr {

// The usable size in logical pixels: the frame turned, less the margins.
int width(const painter& p, const gr_view& v);
int height(const painter& p, const gr_view& v);

// Each draws nothing when any corner of what it would draw lies outside the
// usable area; text stops at the first character that does not fit whole.
void fill(painter& p, const gr_view& v, uint32_t colour, int x1, int y1, int x2, int y2);
void blit(painter& p, const gr_view& v, const gr_surface* source, int sx, int sy, int w, int h, int dx, int dy);
void text(painter& p, const gr_view& v, uint32_t colour, const gr_font_info* font, int x, int y, const char* s,
          bool bold);
// A label in UTF-8: each character in one cell or two, from the font for
// ASCII and from `glyphs` beyond it (see text/label.h).
void label(painter& p, const gr_view& v, uint32_t colour, const gr_font_info* font, glyph_sources& glyphs, int x,
           int y, std::string_view s, bool bold);
void texticon(painter& p, const gr_view& v, uint32_t colour, int x, int y, const gr_surface* icon);

}  // namespace zr::gr
