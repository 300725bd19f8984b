// Helpers for the text tests: PNG files, a frame in memory described by a
// frame record.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "facade/drawing.h"

namespace zr::test {

// Writes a PNG, making its folder: `samples` holds each channel of each
// pixel, row by row; a palette picture gets black and white.
bool write_samples_png(const std::string& path, int width, int height, int depth, int color_type,
                       const std::vector<uint16_t>& samples, bool interlaced = false);
// Signature, an IHDR of the given size and a chunk of junk pixel data.
std::vector<unsigned char> png_header_only(uint32_t width, uint32_t height);
// Makes the 18 x 32 PNG font from the console fonts with the generator.
bool make_png_font(const std::string& path);

// 32-bit pixels in memory, `pad_pixels` past each row, and a frame record for them.
struct MemoryFrame {
  MemoryFrame(int width, int height, uint32_t fill, int pad_pixels = 0);
  uint32_t& at(int x, int y) { return pixels[size_t(y) * row_pixels + x]; }
  size_t changed() const;  // pixels that differ from the fill
  int width, height, row_pixels;
  uint32_t fill;
  std::vector<uint32_t> pixels;
  fb_info fb{};
};


}  // namespace zr::test
