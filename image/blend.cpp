#include "image/blend.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#elif defined(__arm__) && defined(__GNUC__)
#include <asm/hwcap.h>
#include <sys/auxv.h>
#endif

namespace zr {
namespace {

inline std::uint32_t load_u32(const unsigned char* p) {
  std::uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Blue and red share one 32-bit word as two 16-bit lanes, green goes alone;
// no lane exceeds 255 * 255, so nothing carries across, and
// (n + 1 + (n >> 8)) >> 8 equals n / 255 for every n up to 255 * 255.
// 32-bit words suit the board's 32-bit multiplier.
inline std::uint32_t blend_pixel(std::uint32_t d, const unsigned char* s, std::uint32_t a) {
  const std::uint32_t na = 255 - a;
  const std::uint32_t rb =
      (std::uint32_t{s[2]} | (std::uint32_t{s[0]} << 16)) * a + (d & 0x00FF00FFu) * na;
  const std::uint32_t g = std::uint32_t{s[1]} * a + ((d >> 8) & 0xFFu) * na;
  const std::uint32_t rb255 = ((rb + 0x00010001u + ((rb >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
  const std::uint32_t g255 = (g + 1 + (g >> 8)) >> 8;
  return (d & 0xFF000000u) | rb255 | (g255 << 8);
}

// R, G, B at `s` as the low three bytes of a frame word (R highest), on a
// little-endian target like the board. Reads one byte past the pixel, so
// only for pixels that are not the last of the row.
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

#if defined(__SSE2__)

namespace {

// Two pixels in 16-bit lanes R, G, B, x -> B, G, R, x.
inline __m128i swap_rb(__m128i v) {
  v = _mm_shufflelo_epi16(v, _MM_SHUFFLE(3, 0, 1, 2));
  return _mm_shufflehi_epi16(v, _MM_SHUFFLE(3, 0, 1, 2));
}

// (s * a + d * (255 - a)) / 255 on 16-bit lanes, exactly: n / 255 equals
// (n * 0x8081) >> 23 for every n up to 255 * 255.
inline __m128i blend16(__m128i s, __m128i d, __m128i a) {
  const __m128i k255 = _mm_set1_epi16(255);
  const __m128i n =
      _mm_add_epi16(_mm_mullo_epi16(s, a), _mm_mullo_epi16(d, _mm_sub_epi16(k255, a)));
  return _mm_srli_epi16(_mm_mulhi_epu16(n, _mm_set1_epi16(static_cast<short>(0x8081))), 7);
}

// Four frame pixels from four source pixels and their alpha bytes (in the
// low 16 bits of each 16-bit lane pair of `a_lo`, `a_hi`: a0 x4, a1 x4 ...).
inline void blend4(std::uint32_t* dst, const unsigned char* rgb, __m128i a_lo, __m128i a_hi,
                   bool opaque) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i keep_x = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  __m128i* out = reinterpret_cast<__m128i*>(dst);
  const __m128i d = _mm_loadu_si128(out);
  // Pixels 0, 1 and 2, 3 as dwords R, G, B, junk, straight from byte shifts.
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rgb));
  const __m128i p01 = _mm_unpacklo_epi32(v, _mm_srli_si128(v, 3));
  const __m128i p23 = _mm_unpacklo_epi32(_mm_srli_si128(v, 6), _mm_srli_si128(v, 9));
  const __m128i s_lo = swap_rb(_mm_unpacklo_epi8(p01, zero));
  const __m128i s_hi = swap_rb(_mm_unpacklo_epi8(p23, zero));
  __m128i bgr;
  if (opaque) {
    bgr = _mm_packus_epi16(s_lo, s_hi);
  } else {
    const __m128i d_lo = _mm_unpacklo_epi8(d, zero);
    const __m128i d_hi = _mm_unpackhi_epi8(d, zero);
    bgr = _mm_packus_epi16(blend16(s_lo, d_lo, a_lo), blend16(s_hi, d_hi, a_hi));
  }
  _mm_storeu_si128(out, _mm_or_si128(_mm_and_si128(d, keep_x), _mm_andnot_si128(keep_x, bgr)));
}

}  // namespace

void blend_row(std::uint32_t* dst, const unsigned char* rgb, const unsigned char* alpha, int cols) {
  const __m128i zero = _mm_setzero_si128();
  int j = 0;
  // Eight pixels a step while the two 16-byte source loads stay inside the
  // row (each reads two pixels beyond its four), then four, then one by one.
  for (; j + 10 <= cols; j += 8) {
    std::uint64_t a8;
    std::memcpy(&a8, alpha + j, sizeof a8);
    if (a8 == 0) continue;
    // a0 a0 a0 a0 a1 ... as bytes, for pixels 0-3 and 4-7.
    const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(alpha + j));
    const __m128i a2 = _mm_unpacklo_epi8(a, a);
    const __m128i q0 = _mm_unpacklo_epi16(a2, a2);
    const __m128i q1 = _mm_unpackhi_epi16(a2, a2);
    const auto lo4 = static_cast<std::uint32_t>(a8);
    const auto hi4 = static_cast<std::uint32_t>(a8 >> 32);
    if (lo4 != 0)
      blend4(dst + j, rgb + 3 * j, _mm_unpacklo_epi8(q0, zero), _mm_unpackhi_epi8(q0, zero),
             lo4 == 0xFFFFFFFFu);
    if (hi4 != 0)
      blend4(dst + j + 4, rgb + 3 * j + 12, _mm_unpacklo_epi8(q1, zero),
             _mm_unpackhi_epi8(q1, zero), hi4 == 0xFFFFFFFFu);
  }
  for (; j + 6 <= cols; j += 4) {
    const std::uint32_t a4 = load_u32(alpha + j);
    if (a4 == 0) continue;
    __m128i a = _mm_cvtsi32_si128(static_cast<int>(a4));
    a = _mm_unpacklo_epi8(a, a);
    a = _mm_unpacklo_epi16(a, a);
    blend4(dst + j, rgb + 3 * j, _mm_unpacklo_epi8(a, zero), _mm_unpackhi_epi8(a, zero),
           a4 == 0xFFFFFFFFu);
  }
  blend_row_portable(dst + j, rgb + 3 * j, alpha + j, cols - j);
}

#elif defined(__arm__) && defined(__GNUC__)

// Debian's armhf baseline leaves NEON out, while most boards have it: this
// part is built for NEON and chosen when the processor reports it.
#pragma GCC push_options
#pragma GCC target("fpu=neon")
#include <arm_neon.h>

namespace {

// (s * a + d * na) / 255 on eight byte lanes, with na = 255 - a, exactly:
// (n + 1 + (n >> 8)) >> 8 as in the portable kernel.
inline uint8x8_t blend8(uint8x8_t s, uint8x8_t d, uint8x8_t a, uint8x8_t na) {
  const uint16x8_t n = vmlal_u8(vmull_u8(s, a), d, na);
  return vshrn_n_u16(vsraq_n_u16(vaddq_u16(n, vdupq_n_u16(1)), n, 8), 8);
}

void blend_row_neon(std::uint32_t* dst, const unsigned char* rgb, const unsigned char* alpha,
                    int cols) {
  int j = 0;
  for (; j + 8 <= cols; j += 8) {
    std::uint64_t a8;
    std::memcpy(&a8, alpha + j, sizeof a8);
    if (a8 == 0) continue;
    // Source planes R, G, B; frame planes B, G, R, X.
    const uint8x8x3_t s = vld3_u8(rgb + 3 * j);
    auto* out = reinterpret_cast<std::uint8_t*>(dst + j);
    uint8x8x4_t d = vld4_u8(out);
    if (a8 == ~std::uint64_t{0}) {
      d.val[0] = s.val[2];
      d.val[1] = s.val[1];
      d.val[2] = s.val[0];
    } else {
      const uint8x8_t a = vld1_u8(alpha + j);
      const uint8x8_t na = vmvn_u8(a);
      d.val[0] = blend8(s.val[2], d.val[0], a, na);
      d.val[1] = blend8(s.val[1], d.val[1], a, na);
      d.val[2] = blend8(s.val[0], d.val[2], a, na);
    }
    vst4_u8(out, d);
  }
  blend_row_portable(dst + j, rgb + 3 * j, alpha + j, cols - j);
}

}  // namespace

#pragma GCC pop_options

void blend_row(std::uint32_t* dst, const unsigned char* rgb, const unsigned char* alpha, int cols) {
  static const bool neon = (getauxval(AT_HWCAP) & HWCAP_NEON) != 0;
  if (neon)
    blend_row_neon(dst, rgb, alpha, cols);
  else
    blend_row_portable(dst, rgb, alpha, cols);
}

#else

void blend_row(std::uint32_t* dst, const unsigned char* rgb, const unsigned char* alpha, int cols) {
  blend_row_portable(dst, rgb, alpha, cols);
}

#endif

void rgb_row_to_frame(std::uint32_t* dst, const unsigned char* rgb, int cols) {
  if (cols <= 0) return;
  for (int j = 0; j + 1 < cols; ++j) dst[j] = 0xFF000000u | rgb_word_ahead(rgb + 3 * j);
  dst[cols - 1] = 0xFF000000u | rgb_word(rgb + 3 * (cols - 1));
}

}  // namespace zr
