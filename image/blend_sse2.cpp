// The x86_64 blend kernels, for R, G, B and for display-word sources. SSE2 is
// baseline there, so they need no check.
#include "image/blend_simd.h"

#include <emmintrin.h>

#include <bit>
#include <cstring>

#include "image/blend.h"

#if !defined(__SSE2__)
#error "blend_sse2.cpp is built with SSE2"
#endif

namespace zr {
namespace {

// Source bytes R, G, B become frame bytes B, G, R, X in memory.
static_assert(std::endian::native == std::endian::little, "frame words are little-endian");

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

// Four frame pixels from four display-word source pixels, alpha as for blend4.
// The X lanes blend too, but the frame's byte 3 replaces them.
inline void blend4_xrgb(std::uint32_t* dst, const unsigned char* xrgb, __m128i a_lo, __m128i a_hi,
                        bool opaque) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i keep_x = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  __m128i* out = reinterpret_cast<__m128i*>(dst);
  const __m128i d = _mm_loadu_si128(out);
  const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(xrgb));
  __m128i bgr;
  if (opaque) {
    bgr = s;
  } else {
    const __m128i d_lo = _mm_unpacklo_epi8(d, zero);
    const __m128i d_hi = _mm_unpackhi_epi8(d, zero);
    const __m128i s_lo = _mm_unpacklo_epi8(s, zero);
    const __m128i s_hi = _mm_unpackhi_epi8(s, zero);
    bgr = _mm_packus_epi16(blend16(s_lo, d_lo, a_lo), blend16(s_hi, d_hi, a_hi));
  }
  _mm_storeu_si128(out, _mm_or_si128(_mm_and_si128(d, keep_x), _mm_andnot_si128(keep_x, bgr)));
}

}  // namespace

void blend_row_sse2(std::uint32_t* dst, const unsigned char* rgb, const unsigned char* alpha,
                    int cols) {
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
    std::uint32_t a4;
    std::memcpy(&a4, alpha + j, sizeof a4);
    if (a4 == 0) continue;
    __m128i a = _mm_cvtsi32_si128(static_cast<int>(a4));
    a = _mm_unpacklo_epi8(a, a);
    a = _mm_unpacklo_epi16(a, a);
    blend4(dst + j, rgb + 3 * j, _mm_unpacklo_epi8(a, zero), _mm_unpackhi_epi8(a, zero),
           a4 == 0xFFFFFFFFu);
  }
  blend_row_portable(dst + j, rgb + 3 * j, alpha + j, cols - j);
}

void blend_row_xrgb_sse2(std::uint32_t* dst, const unsigned char* xrgb, const unsigned char* alpha,
                         int cols) {
  const __m128i zero = _mm_setzero_si128();
  int j = 0;
  // Four-byte sources: each 16-byte load is exactly four pixels.
  for (; j + 8 <= cols; j += 8) {
    std::uint64_t a8;
    std::memcpy(&a8, alpha + j, sizeof a8);
    if (a8 == 0) continue;
    const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(alpha + j));
    const __m128i a2 = _mm_unpacklo_epi8(a, a);
    const __m128i q0 = _mm_unpacklo_epi16(a2, a2);
    const __m128i q1 = _mm_unpackhi_epi16(a2, a2);
    const auto lo4 = static_cast<std::uint32_t>(a8);
    const auto hi4 = static_cast<std::uint32_t>(a8 >> 32);
    if (lo4 != 0)
      blend4_xrgb(dst + j, xrgb + 4 * j, _mm_unpacklo_epi8(q0, zero), _mm_unpackhi_epi8(q0, zero),
                  lo4 == 0xFFFFFFFFu);
    if (hi4 != 0)
      blend4_xrgb(dst + j + 4, xrgb + 4 * j + 16, _mm_unpacklo_epi8(q1, zero),
                  _mm_unpackhi_epi8(q1, zero), hi4 == 0xFFFFFFFFu);
  }
  for (; j + 4 <= cols; j += 4) {
    std::uint32_t a4;
    std::memcpy(&a4, alpha + j, sizeof a4);
    if (a4 == 0) continue;
    __m128i a = _mm_cvtsi32_si128(static_cast<int>(a4));
    a = _mm_unpacklo_epi8(a, a);
    a = _mm_unpacklo_epi16(a, a);
    blend4_xrgb(dst + j, xrgb + 4 * j, _mm_unpacklo_epi8(a, zero), _mm_unpackhi_epi8(a, zero),
                a4 == 0xFFFFFFFFu);
  }
  blend_row_xrgb_portable(dst + j, xrgb + 4 * j, alpha + j, cols - j);
}

}  // namespace zr
