// Writes the optional wide glyph file (layout in text/wide_glyphs.h) from a
// .hex bitmap font ("XXXX:hexdigits" a line, 8 or 16 pixels wide and 16
// high), for the kana, CJK, Hangul and fullwidth blocks.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace zr::fontgen {

struct wide_glyph_summary {
  std::size_t bytes = 0;
  std::size_t glyphs = 0;
  std::size_t ranges = 0;
};

// Reads `hex_path` (plain or gzip) and writes `out_path` through a temporary
// file beside it. When the source cannot be read or a line is malformed,
// nothing is written and `error` says why.
std::optional<wide_glyph_summary> write_wide_glyphs(const std::string& hex_path, const std::string& out_path,
                                                    std::string& error);

}  // namespace zr::fontgen
