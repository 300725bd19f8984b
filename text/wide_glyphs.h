// The optional glyph file for the scripts the built-in glyphs do not hold
// (kana, CJK ideographs, Hangul, fullwidth forms), read where it lies: the
// file is mapped, checked once as a whole, and a glyph is read only when a
// label needs it.
//
// Layout, little-endian:
//   0   "ZRGLYPH1"
//   8   u32 glyph height in rows (16)
//   12  u32 range count R
//   16  u32 glyph count G
//   20  u32 0
//   24  R ranges of 12 bytes, ascending and apart:
//         u32 first code point, u16 codes in the range (at least 1),
//         u8 cells (1: 8 pixels wide, 2: 16), u8 0, u32 first glyph
//   24 + 12 R: G glyphs of `height` rows, 2 bytes a row, leftmost pixel in
//         the top bit of the first byte; a one-cell glyph uses the first
//         byte of each row only.
// The file ends with the last glyph.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace zr {

class wide_glyphs {
 public:
  static constexpr int kHeight = 16;

  // Nothing to read: find() finds nothing.
  wide_glyphs() = default;
  // Maps and checks `path`. When the file is missing, unreadable, truncated
  // or malformed, nothing is mapped and error() says why.
  explicit wide_glyphs(const std::string& path);
  ~wide_glyphs();
  wide_glyphs(wide_glyphs&& other) noexcept;
  wide_glyphs& operator=(wide_glyphs&& other) noexcept;
  wide_glyphs(const wide_glyphs&) = delete;
  wide_glyphs& operator=(const wide_glyphs&) = delete;

  bool usable() const { return map_ != nullptr; }
  // Why the file could not be used ("" when it can, or none was asked for).
  const std::string& error() const { return error_; }

  struct glyph {
    const uint8_t* rows;  // kHeight rows of 2 bytes
    int cells;            // 1 or 2
  };
  std::optional<glyph> find(char32_t code) const;
  std::size_t glyph_count() const { return glyphs_; }

 private:
  void release();

  const uint8_t* map_ = nullptr;
  std::size_t size_ = 0;
  std::size_t ranges_ = 0;
  std::size_t glyphs_ = 0;
  std::string error_;
};

}  // namespace zr
