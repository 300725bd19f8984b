// The font built into the program, used when no PNG font can be read.
#pragma once

#include <cstddef>
#include <cstdint>

// Strip of 96 cells (codes 0x20 to 0x7F), run-length coded: each byte is one
// run, bit 7 the value (1 = 255, 0 = 0), bits 0-6 the length; a 0 byte ends it.
struct gr_builtin_font {
  uint32_t width;
  uint32_t height;
  uint32_t char_width;
  uint32_t char_height;
  const unsigned char* runs;
};

extern const gr_builtin_font font;

// Unpacks `runs` into `dst` row by row, writing at most `capacity` bytes.
// Returns the number of pixels the runs cover, so a caller can tell a strip
// that runs short or long from one that fits exactly.
size_t gr_unpack_runs(const unsigned char* runs, unsigned char* dst, size_t capacity);
