// Reader for gzip-compressed PSF2 console fonts, used by the font generator
// and by the tests that compare the built-in glyphs with their source.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zr::fontgen {

struct psf_font {
  int width = 0;
  int height = 0;
  int row_bytes = 0;   // bytes per glyph row, most significant bit leftmost
  int glyph_bytes = 0;
  std::vector<uint8_t> glyphs;            // all glyph bitmaps in file order
  std::vector<int32_t> glyph_of_code;     // code point (< 0x10000) -> glyph, -1 none

  // The glyph for `code`, or -1 when the font has none for it.
  int glyph(uint32_t code) const;
  // Whether pixel (x, y) of glyph `g` is set.
  bool pixel(int g, int x, int y) const;
};

// Reads `path` (gzip or plain). On failure returns nothing and sets `error`.
std::optional<psf_font> read_psf(const std::string& path, std::string& error);

// The cell of `code` as `width` x `height` coverage bytes (0 or 255), the glyph
// centred horizontally; a code the font lacks gives an empty cell.
std::vector<uint8_t> render_cell(const psf_font& font, uint32_t code, int width, int height);

}  // namespace zr::fontgen
