/*
 * Each call passes the painter, view and style this context holds to the gr functions, with the
 * colour given per call. Text calls first test text_on_, so a context without a style returns 0,
 * then centre any negative coordinate.
 */
#include "text/draw_context.h"

#include "text/label.h"

namespace zr {

void draw_context::clear(uint32_t colour) { p_.fill(p_.target().whole(), colour); }

void draw_context::fill(int x1, int y1, int x2, int y2, uint32_t colour) {
  gr::fill(p_, view_, colour, x1, y1, x2, y2);
}

// Signed division: a text wider than the area starts left of it.
void draw_context::centre(int w, int& x, int& y) const {
  // Example: width 100 and text 120 wide give x = -10.
  if (x < 0) x = (width() - w) / 2;
  if (y < 0) y = (height() - style_.char_height) / 2;
}

int draw_context::text(const char* s, int x, int y, bool bold, uint32_t colour) {
  if (!text_on_) return 0;
  centre(gr_measure(style_.font, s), x, y);
  gr::text(p_, view_, colour, style_.font, x, y, s, bold);
  return y + style_.char_height;
}

int draw_context::text_in_box(const char* s, int x, int y, int box_width, int box_height, bool bold,
                              uint32_t colour) {
  if (!text_on_) return 0;
  const int w = gr_measure(style_.font, s);
  centre(w, x, y);
  // The box offset is added after centring, so a centred coordinate still shifts by half the box's
  // spare room.
  gr::text(p_, view_, colour, style_.font, x + (box_width - w) / 2, y + (box_height - style_.char_height) / 2, s,
           bold);
  return y + style_.char_height;
}

int draw_context::label(const char* s, int x, int y, bool bold, uint32_t colour) {
  if (!text_on_ || !s) return 0;
  glyph_sources none;
  // With no glyph sources in the style, an empty set is used, so each character beyond ASCII draws
  // as one "?".
  glyph_sources& glyphs = style_.glyphs ? *style_.glyphs : none;
  // Measured only when it is to be centred: a label is read once otherwise.
  centre(x < 0 ? style_.char_width * label_cells(s, glyphs) : 0, x, y);
  gr::label(p_, view_, colour, style_.font, glyphs, x, y, s, bold);
  return y + style_.char_height;
}

}  // namespace zr
