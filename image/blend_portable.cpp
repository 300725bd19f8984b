// The blend kernels every processor runs (R, G, B and display-word sources),
// and the opaque row copy.
#include "image/blend.h"

#include <bit>
#include <cstring>

namespace zr {
namespace {

// Frame words hold bytes B, G, R, X in memory and source rows bytes R, G, B:
// the word arithmetic below maps one onto the other as the board does.
static_assert(std::endian::native == std::endian::little, "frame words are little-endian");

inline std::uint32_t load_u32(const unsigned char* p) {
  std::uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Blue and red share one 32-bit word as two 16-bit lanes, green goes alone;
// no lane exceeds 255 * 255, so nothing carries across, and
// (n + 1 + (n >> 8)) >> 8 equals n / 255 for every n up to 255 * 255.
// 32-bit words suit the board's 32-bit multiplier.
// `s_rb` holds the source's red and blue as a frame word does (0x00RR00BB),
// `s_g` its green.
inline std::uint32_t blend_channels(std::uint32_t d, std::uint32_t s_rb, std::uint32_t s_g,
                                    std::uint32_t a) {
  const std::uint32_t na = 255 - a;
  const std::uint32_t rb = s_rb * a + (d & 0x00FF00FFu) * na;
  const std::uint32_t g = s_g * a + ((d >> 8) & 0xFFu) * na;
  const std::uint32_t rb255 = ((rb + 0x00010001u + ((rb >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
  const std::uint32_t g255 = (g + 1 + (g >> 8)) >> 8;
  return (d & 0xFF000000u) | rb255 | (g255 << 8);
}

inline std::uint32_t blend_pixel(std::uint32_t d, const unsigned char* s, std::uint32_t a) {
  return blend_channels(d, std::uint32_t{s[2]} | (std::uint32_t{s[0]} << 16), s[1], a);
}

// A display word as source: the same channels, so the same bytes.
inline std::uint32_t blend_word(std::uint32_t d, std::uint32_t s, std::uint32_t a) {
  return blend_channels(d, s & 0x00FF00FFu, (s >> 8) & 0xFFu, a);
}

// The source's colour under the frame's byte 3.
inline std::uint32_t opaque_word(std::uint32_t d, std::uint32_t s) {
  return (d & 0xFF000000u) | (s & 0x00FFFFFFu);
}

// R, G, B at `s` as the low three bytes of a frame word (R highest). Reads
// one byte past the pixel, so only for pixels that are not the last of the row.
inline std::uint32_t rgb_word_ahead(const unsigned char* s) {
  return __builtin_bswap32(load_u32(s)) >> 8;
}

inline std::uint32_t rgb_word(const unsigned char* s) {
  return (std::uint32_t{s[0]} << 16) | (std::uint32_t{s[1]} << 8) | s[2];
}

inline std::uint32_t opaque_pixel(std::uint32_t d, const unsigned char* s) {
  return (d & 0xFF000000u) | rgb_word(s);
}

}  // namespace

void blend_row_portable(std::uint32_t* dst, const unsigned char* rgb, const unsigned char* alpha,
                        int cols) {
  int j = 0;
  while (j < cols) {
    // Icons are mostly fully transparent or fully opaque: step over the first
    // and copy the second eight pixels at a time.
    if (j + 8 <= cols) {
      std::uint64_t a8;
      std::memcpy(&a8, alpha + j, sizeof a8);
      if (a8 == 0) {
        j += 8;
        continue;
      }
      if (a8 == ~std::uint64_t{0}) {
        const int last = j + 8 == cols ? j + 7 : j + 8;
        for (int k = j; k < last; ++k)
          dst[k] = (dst[k] & 0xFF000000u) | rgb_word_ahead(rgb + 3 * k);
        if (last != j + 8) dst[last] = opaque_pixel(dst[last], rgb + 3 * last);
        j += 8;
        continue;
      }
    }
    const std::uint32_t a = alpha[j];
    if (a == 255)
      dst[j] = opaque_pixel(dst[j], rgb + 3 * j);
    else if (a != 0)
      dst[j] = blend_pixel(dst[j], rgb + 3 * j, a);
    ++j;
  }
}

void blend_row_xrgb_portable(std::uint32_t* dst, const unsigned char* xrgb,
                             const unsigned char* alpha, int cols) {
  int j = 0;
  while (j < cols) {
    // As blend_row_portable: transparent and opaque runs eight at a time.
    if (j + 8 <= cols) {
      std::uint64_t a8;
      std::memcpy(&a8, alpha + j, sizeof a8);
      if (a8 == 0) {
        j += 8;
        continue;
      }
      if (a8 == ~std::uint64_t{0}) {
        for (int k = j; k < j + 8; ++k) dst[k] = opaque_word(dst[k], load_u32(xrgb + 4 * k));
        j += 8;
        continue;
      }
    }
    const std::uint32_t a = alpha[j];
    if (a == 255)
      dst[j] = opaque_word(dst[j], load_u32(xrgb + 4 * j));
    else if (a != 0)
      dst[j] = blend_word(dst[j], load_u32(xrgb + 4 * j), a);
    ++j;
  }
}

void rgb_row_to_frame(std::uint32_t* dst, const unsigned char* rgb, int cols) {
  if (cols <= 0) return;
  for (int j = 0; j + 1 < cols; ++j) dst[j] = 0xFF000000u | rgb_word_ahead(rgb + 3 * j);
  dst[cols - 1] = 0xFF000000u | rgb_word(rgb + 3 * (cols - 1));
}

}  // namespace zr
