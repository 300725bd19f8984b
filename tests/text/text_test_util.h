// Helpers for the text tests: PNG files written with libpng, a frame in
// memory, and frame hashes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "display/fb_display.h"

namespace zr::test {

// Writes a PNG with libpng. `samples` holds one value per channel per pixel,
// row by row, each below 2^depth (16-bit samples for depth 16).
bool write_png(const std::string& path, int width, int height, int depth, int color_type,
               const std::vector<uint16_t>& samples, bool interlaced = false,
               const std::vector<uint8_t>& palette_rgb = {});

// A gray 8-bit PNG of `pixels` (width x height bytes).
bool write_gray8(const std::string& path, int width, int height, const std::vector<uint8_t>& pixels,
                 bool interlaced = false);

// A bare PNG file with an IHDR of the given size and an IDAT of junk: enough
// for the header to be read, no image behind it.
std::vector<unsigned char> png_header_only(uint32_t width, uint32_t height, int depth, int color_type);

// A 32-bit frame in memory with the frame record describing it.
struct Frame {
  Frame(int width, int height, uint32_t fill = 0xFF000000, int pad_pixels = 0);
  uint32_t& at(int x, int y) { return pixels[size_t(y) * row_pixels + x]; }
  int width, height, row_pixels;
  std::vector<uint32_t> pixels;
  fb_info fb{};
};

uint64_t fnv1a(const std::vector<uint32_t>& pixels);
// Saves a frame as an RGB PNG for a person to look at.
bool save_frame_png(const std::string& path, const Frame& frame);

}  // namespace zr::test
