// Where a character beyond ASCII finds its glyph, in order: the table built
// into the program (Latin-1 Supplement, Latin Extended-A, Greek, Cyrillic,
// common punctuation), then the optional glyph file (kana, CJK, Hangul,
// fullwidth forms). Each glyph is drawn once into a coverage cell the size of
// the font's cells and kept for the labels that follow. ASCII stays with the
// font itself.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "text/builtin_glyphs.h"
#include "text/wide_glyphs.h"

namespace zr {

class glyph_sources {
 public:
  // Finds nothing: every character beyond ASCII shows as "?".
  glyph_sources() = default;
  // For a font of `cell_width` x `cell_height` cells; 32 rows and more take
  // the 16 x 32 table, fewer the 10 x 18 one, each centred in the cell. The
  // glyph file at `wide_path` ("" for none) is mapped when a character first
  // needs it, so a start that draws none does not pay for it; when it cannot
  // be, that first character says why, once.
  glyph_sources(int cell_width, int cell_height, const std::string& wide_path);

  // How many cells `code` takes (1 or 2), or 0 when no source has it.
  int cells(char32_t code) const;
  // The precomposed character of `base` and the combining `mark` when a
  // source can draw it, else 0.
  char32_t compose(char32_t base, char32_t mark) const;

  struct glyph {
    const uint8_t* coverage;  // cells x cell width by cell height, row after row
    int cells;
    // Where it has any coverage, in the cell: only that is blended.
    int ink_x, ink_y, ink_width, ink_height;
  };
  // `bold` thickens the strokes by a pixel, as the font's bold row does.
  std::optional<glyph> find(char32_t code, bool bold);

 private:
  const uint8_t* builtin_rows(char32_t code) const;
  const wide_glyphs& wide() const;

  const builtin_glyph_table* table_ = nullptr;
  std::string wide_path_;
  mutable wide_glyphs wide_;
  mutable bool wide_opened_ = false;
  int cell_width_ = 0, cell_height_ = 0;
  struct drawn_glyph {
    std::vector<uint8_t> coverage;
    glyph shape;
  };
  std::unordered_map<char32_t, drawn_glyph> drawn_;
};

}  // namespace zr
