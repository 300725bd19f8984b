// Fills and text in one frame with the colour given per call, so what a
// screen looks like does not depend on which colour an earlier call left
// behind. It holds the painter, the placement and the text style it was made
// with and nothing else: make one where it is needed (the default screen's
// comes from facade/drawing.h).
#pragma once

#include <cstdint>

#include "image/painter.h"
#include "text/glyph_sources.h"
#include "text/graphics.h"

namespace zr {

// A colour as the frame holds it, 0xAARRGGBB; each part taken modulo 256.
constexpr uint32_t argb(int r, int g, int b, int a) {
  return uint32_t(a & 0xFF) << 24 | uint32_t(r & 0xFF) << 16 | uint32_t(g & 0xFF) << 8 | uint32_t(b & 0xFF);
}

// What text is drawn with. The cell size is the one text was bound with.
struct text_style {
  const gr_font_info* font = nullptr;
  glyph_sources* glyphs = nullptr;  // beyond ASCII, for labels; none = "?" for each
  int char_width = 0;
  int char_height = 0;
};

class draw_context {
 public:
  // Fills only: its text draws nothing and returns 0.
  draw_context(const painter& p, const gr_view& view) : p_(p), view_(view) {}
  draw_context(const painter& p, const gr_view& view, const text_style& style)
      : p_(p), view_(view), style_(style), text_on_(true) {}

  // The usable size in logical pixels (text/graphics.h).
  int width() const { return gr::width(p_, view_); }
  int height() const { return gr::height(p_, view_); }

  // Stores `colour` into the whole frame.
  void clear(uint32_t colour);
  // Lays `colour` over [x1, x2) x [y1, y2) with its own alpha; nothing when
  // a corner lies outside the usable area.
  void fill(int x1, int y1, int x2, int y2, uint32_t colour);

  // Each returns the top of the next line, or 0 when it has no text. A
  // negative coordinate centres the text in the usable size along that axis.
  // A fixed text, a byte a character:
  int text(const char* s, int x, int y, bool bold, uint32_t colour);
  // ... centred in the box at (x, y) of the given size:
  int text_in_box(const char* s, int x, int y, int box_width, int box_height, bool bold, uint32_t colour);
  // A label in UTF-8, each character taking its cells (text/label.h).
  int label(const char* s, int x, int y, bool bold, uint32_t colour);

 private:
  void centre(int w, int& x, int& y) const;

  painter p_;
  gr_view view_;
  text_style style_;
  bool text_on_ = false;
};

}  // namespace zr
