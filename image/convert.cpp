/*
 * Turns a buffer of 3-byte R, G, B pixels into a newly allocated buffer in the display's depth.
 * convertRGB2FB picks the packer by depth and reports bytes per pixel through cpp. For 8, 15 and
 * 16 bits it uses the generic convert template with a per-pixel packing function; for 24 and 32
 * bits it uses convert32, which builds opaque 0xFFRRGGBB words.
 */
#include "image/convert.h"

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "image/pixel_alloc.h"

namespace {

inline std::uint8_t make8color(unsigned char r, unsigned char g, unsigned char b) {
  // Keeps 3 bits of red in the top bits, 3 of green and 2 of blue, so (0xFF, 0xFF, 0xFF) gives
  // 0xFF.
  return static_cast<std::uint8_t>((r & 0xE0) | ((g >> 5) << 2) | (b >> 6));
}

inline std::uint16_t make15color(unsigned char r, unsigned char g, unsigned char b) {
  return static_cast<std::uint16_t>(((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
}

inline std::uint16_t make16color(unsigned char r, unsigned char g, unsigned char b) {
  return static_cast<std::uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}

template <typename Pixel, typename Make>
unsigned char* convert(const unsigned char* rgb, unsigned long count, Make make) {
  // Refuses a count whose byte size would wrap; the extra byte when count is zero keeps the
  // request non-zero.
  if (count > SIZE_MAX / sizeof(Pixel)) return nullptr;
  auto* out = static_cast<unsigned char*>(zr::pixel_buffer_alloc(count * sizeof(Pixel) + !count));
  if (!out) return nullptr;
  for (unsigned long i = 0; i < count; ++i, rgb += 3) {
    const Pixel p = make(rgb[0], rgb[1], rgb[2]);
    std::memcpy(out + i * sizeof(Pixel), &p, sizeof p);
  }
  return out;
}

// convert32's byte swap turns a little-endian load of R, G, B into 0x..RRGGBB.
static_assert(std::endian::native == std::endian::little, "frame words are little-endian");

// The frame's own format, converted for every picture loaded: whole words,
// each read from four source bytes (the last pixel from its three).
unsigned char* convert32(const unsigned char* rgb, unsigned long count) {
  if (count > SIZE_MAX / 4) return nullptr;
  auto* out = static_cast<unsigned char*>(zr::pixel_buffer_alloc(count * 4 + !count));
  if (!out || count == 0) return out;
  // Stops one pixel short so that no 4-byte load reads past the last pixel's three bytes.
  for (unsigned long i = 0; i + 1 < count; ++i) {
    std::uint32_t v;
    std::memcpy(&v, rgb + 3 * i, 4);
    // For example, bytes 12 34 56 78 load as 0x78563412, swap to 0x12345678, shift to 0x00123456
    // and become 0xFF123456.
    v = 0xFF000000u | (__builtin_bswap32(v) >> 8);
    std::memcpy(out + 4 * i, &v, 4);
  }
  const unsigned char* last = rgb + 3 * (count - 1);
  const std::uint32_t v =
      0xFF000000u | (std::uint32_t{last[0]} << 16) | (std::uint32_t{last[1]} << 8) | last[2];
  std::memcpy(out + 4 * (count - 1), &v, 4);
  return out;
}

}  // namespace

unsigned char* convertRGB2FB(const unsigned char* rgbbuff, unsigned long count, int bpp, int* cpp) {
  switch (bpp) {
    case 8:
      *cpp = 1;
      return convert<std::uint8_t>(rgbbuff, count, make8color);
    case 15:
      *cpp = 2;
      return convert<std::uint16_t>(rgbbuff, count, make15color);
    case 16:
      *cpp = 2;
      return convert<std::uint16_t>(rgbbuff, count, make16color);
    case 24:
    case 32:
      *cpp = 4;
      return convert32(rgbbuff, count);
    // Any other depth prints this message and ends the process with status 1.
    default:
      std::fprintf(stderr, "Unsupported video mode! You've got: %dbpp\n", bpp);
      std::exit(1);
  }
}
