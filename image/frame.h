// A frame to draw into: 32-bit pixels in rows, and where what is drawn there
// is recorded. The screen's frame is the scan-out memory with the screen's
// damage; a test or tool may describe a buffer of its own, with or without a
// damage record.
#pragma once

#include <cstdint>

#include "image/frame_damage.h"

namespace zr {

// Every frame holds 32-bit pixels: alpha, red, green, blue from the top byte.
inline constexpr int kFrameBitsPerPixel = 32;

struct frame {
  uint32_t* pixels = nullptr;    // first pixel; borrowed
  int width = 0;                 // pixels per row drawn
  int height = 0;                // rows
  int row_pixels = 0;            // pixels from one row's start to the next
  frame_damage* damage = nullptr;  // told what is written; none = not recorded

  // Whether whole 32-bit pixels can be written without leaving the memory.
  bool usable() const { return pixels && width > 0 && height > 0 && row_pixels >= width; }
  rect whole() const { return {0, 0, width, height}; }
  uint32_t* at(int x, int y) const {
    return pixels + static_cast<std::ptrdiff_t>(y) * row_pixels + x;
  }
};

}  // namespace zr
