#include "text/glyph_sources.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

namespace zr {

namespace {

// Cells drawn so far; past this many they are drawn afresh, so a card full
// of ideographs cannot grow the cache without end. A page of ten lines shows
// fewer; at 36 x 32 a cell this holds about 1 MB at most.
constexpr std::size_t kKeptGlyphs = 1024;

bool bit(const uint8_t* rows, int x, int y) { return (rows[y * 2 + x / 8] & (0x80 >> (x % 8))) != 0; }

}  // namespace

glyph_sources::glyph_sources(int cell_width, int cell_height, const std::string& wide_path)
    : table_(cell_height >= 32 ? &builtin_glyphs_16x32 : &builtin_glyphs_10x18),
      wide_path_(wide_path),
      cell_width_(cell_width > 0 ? cell_width : 0),
      cell_height_(cell_height > 0 ? cell_height : 0) {}

const uint8_t* glyph_sources::builtin_rows(char32_t code) const {
  if (!table_) return nullptr;
  const auto& codes = table_->codes;
  const auto at = std::lower_bound(codes.begin(), codes.end(), code);
  if (at == codes.end() || *at != code) return nullptr;
  return table_->rows + std::size_t(at - codes.begin()) * std::size_t(table_->height) * 2;
}

const wide_glyphs& glyph_sources::wide() const {
  if (wide_opened_ || wide_path_.empty()) return wide_;
  wide_opened_ = true;
  wide_ = wide_glyphs(wide_path_);
  if (!wide_.usable())
    std::printf("glyph file %s: %s; kana, CJK and Hangul show as \"?\"\n", wide_path_.c_str(), wide_.error().c_str());
  return wide_;
}

int glyph_sources::cells(char32_t code) const {
  if (builtin_rows(code)) return 1;
  if (const auto g = wide().find(code)) return g->cells;
  return 0;
}

char32_t glyph_sources::compose(char32_t base, char32_t mark) const {
  const auto at = std::lower_bound(canonical_pairs.begin(), canonical_pairs.end(), canonical_pair{base, mark, 0},
                                   [](const canonical_pair& a, const canonical_pair& b) {
                                     return a.base != b.base ? a.base < b.base : a.mark < b.mark;
                                   });
  if (at == canonical_pairs.end() || at->base != base || at->mark != mark) return 0;
  return cells(at->composed) ? at->composed : 0;
}

std::optional<glyph_sources::glyph> glyph_sources::find(char32_t code, bool bold) {
  if (cell_width_ == 0 || cell_height_ == 0) return std::nullopt;
  const char32_t key = code | (bold ? 0x80000000u : 0u);
  if (const auto kept = drawn_.find(key); kept != drawn_.end()) return kept->second.shape;

  // The source's bits, their size, and how many times each is drawn.
  const uint8_t* rows = builtin_rows(code);
  int width = 0, height = 0, scale = 1, n = 1;
  if (rows) {
    width = table_->width;
    height = table_->height;
  } else if (const auto g = wide().find(code)) {
    rows = g->rows;
    n = g->cells;
    scale = std::max(1, cell_height_ / wide_glyphs::kHeight);
    width = 8 * n;
    height = wide_glyphs::kHeight;
  } else {
    return std::nullopt;
  }
  const int box = cell_width_ * n;
  std::vector<uint8_t> cov(std::size_t(box) * std::size_t(cell_height_), 0);
  // Centred in the box; what does not fit a small cell is cut.
  const int left = (box - width * scale) / 2, top = (cell_height_ - height * scale) / 2;
  for (int y = 0; y < height * scale; ++y) {
    const int cy = top + y;
    if (cy < 0 || cy >= cell_height_) continue;
    for (int x = 0; x < width * scale; ++x) {
      const int cx = left + x;
      if (cx >= 0 && cx < box && bit(rows, x / scale, y / scale)) cov[std::size_t(cy) * box + cx] = 255;
    }
  }
  if (bold) {
    for (int y = 0; y < cell_height_; ++y) {
      uint8_t* row = cov.data() + std::size_t(y) * box;
      for (int x = box - 1; x > 0; --x) row[x] = std::max(row[x], row[x - 1]);
    }
  }
  // The ink's bounds: a glyph leaves much of its cell empty.
  int x0 = box, y0 = cell_height_, x1 = 0, y1 = 0;
  for (int y = 0; y < cell_height_; ++y)
    for (int x = 0; x < box; ++x)
      if (cov[std::size_t(y) * box + x]) {
        x0 = std::min(x0, x);
        x1 = std::max(x1, x + 1);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y + 1);
      }
  if (x0 >= x1) x0 = x1 = y0 = y1 = 0;
  if (drawn_.size() >= kKeptGlyphs) drawn_.clear();
  drawn_glyph& kept = drawn_[key];
  kept.coverage = std::move(cov);
  kept.shape = glyph{kept.coverage.data(), n, x0, y0, x1 - x0, y1 - y0};
  return kept.shape;
}

}  // namespace zr
