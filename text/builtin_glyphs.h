// Glyphs built into the program beyond ASCII (Latin-1 Supplement, Latin
// Extended-A, Greek, Cyrillic, and the dashes, quotes, ellipsis, euro and
// trade mark names are typed with) in the two sizes the program draws text in,
// and the canonical pairs that compose a letter and a combining mark into
// one character. Generated on the PC by host/makers/fontgen.
#pragma once

#include <cstdint>
#include <span>

struct builtin_glyph_table {
  int width;   // pixels, at most 16
  int height;  // rows
  std::span<const char32_t> codes;  // ascending
  // For each code in turn, `height` rows of 2 bytes, the leftmost pixel in
  // the top bit of the first byte.
  const uint8_t* rows;
};

// For the built-in 10 x 18 font, and for 32-high fonts (16 x 32 glyphs).
extern const builtin_glyph_table builtin_glyphs_10x18;
extern const builtin_glyph_table builtin_glyphs_16x32;

struct canonical_pair {
  char32_t base;
  char32_t mark;
  char32_t composed;
};
// Ascending by base, then mark; only pairs whose composed character some
// source can draw.
extern const std::span<const canonical_pair> canonical_pairs;
