/*
 * Cuts a label to `fits` cells after the last whole character that leaves room for the dots.
 */
#include "pages/browser_label.h"

#include <algorithm>

#include "text/label.h"

std::string shown_label(std::string_view label, int fits, const zr::glyph_sources& glyphs) {
  if (fits < 0) fits = 0;
  if (zr::label_cells(label, glyphs) <= fits) return std::string(label);
  // With fits 2, room is 0: no character is kept and two dots are shown.
  const int room = fits > 3 ? fits - 3 : 0;
  zr::label_reader reader(label, glyphs);
  std::size_t keep = 0;
  int cells = 0;
  for (zr::label_char c{}; reader.next(c) && cells + c.cells <= room;) {
    cells += c.cells;
    keep = c.end;
  }
  std::string shown(label.substr(0, keep));
  shown.append("...", static_cast<std::size_t>(std::min(3, fits)));
  return shown;
}
