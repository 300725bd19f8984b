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

// Four source pixels of `Bpp` bytes, loaded as 16 bytes, in 16-bit lanes
// B, G, R, x: pixels 0, 1 in `lo`, 2, 3 in `hi`.
template <int Bpp>
inline void widen_source(__m128i v, __m128i& lo, __m128i& hi) {
  const __m128i zero = _mm_setzero_si128();
  if constexpr (Bpp == 3) {
    // Pixels 0, 1 and 2, 3 as dwords R, G, B, junk, straight from byte shifts.
    const __m128i p01 = _mm_unpacklo_epi32(v, _mm_srli_si128(v, 3));
    const __m128i p23 = _mm_unpacklo_epi32(_mm_srli_si128(v, 6), _mm_srli_si128(v, 9));
    lo = swap_rb(_mm_unpacklo_epi8(p01, zero));
    hi = swap_rb(_mm_unpacklo_epi8(p23, zero));
  } else {
    lo = _mm_unpacklo_epi8(v, zero);
    hi = _mm_unpackhi_epi8(v, zero);
  }
}

// Four frame pixels from four source pixels of `Bpp` bytes and their alpha
// bytes (in the low 16 bits of each 16-bit lane pair of `a_lo`, `a_hi`:
// a0 x4, a1 x4 ...). Display words' X lanes blend too, but the frame's byte 3
// replaces them.
template <int Bpp>
inline void blend4(std::uint32_t* dst, const unsigned char* src, __m128i a_lo, __m128i a_hi,
                   bool opaque) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i keep_x = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  __m128i* out = reinterpret_cast<__m128i*>(dst);
  const __m128i d = _mm_loadu_si128(out);
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
  __m128i bgr;
  if (Bpp == 4 && opaque) {
    // Display words are frame bytes already.
    bgr = v;
  } else {
    __m128i s_lo, s_hi;
    widen_source<Bpp>(v, s_lo, s_hi);
    if (opaque) {
      bgr = _mm_packus_epi16(s_lo, s_hi);
    } else {
      const __m128i d_lo = _mm_unpacklo_epi8(d, zero);
      const __m128i d_hi = _mm_unpackhi_epi8(d, zero);
      bgr = _mm_packus_epi16(blend16(s_lo, d_lo, a_lo), blend16(s_hi, d_hi, a_hi));
    }
  }
  _mm_storeu_si128(out, _mm_or_si128(_mm_and_si128(d, keep_x), _mm_andnot_si128(keep_x, bgr)));
}

// The row for sources of `Bpp` bytes a pixel: 3 (R, G, B) or 4 (display words).
template <int Bpp>
void blend_row_bytes(std::uint32_t* dst, const unsigned char* src, const unsigned char* alpha,
                     int cols) {
  static_assert(Bpp == 3 || Bpp == 4);
  // Pixels past a step's own that its 16-byte source loads read: a load of
  // four three-byte pixels reads into two more, one of display words none.
  constexpr int kAhead = Bpp == 3 ? 2 : 0;
  const __m128i zero = _mm_setzero_si128();
  int j = 0;
  // Eight pixels a step while the source loads stay inside the row, then
  // four, then one by one.
  for (; j + 8 + kAhead <= cols; j += 8) {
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
      blend4<Bpp>(dst + j, src + Bpp * j, _mm_unpacklo_epi8(q0, zero),
                  _mm_unpackhi_epi8(q0, zero), lo4 == 0xFFFFFFFFu);
    if (hi4 != 0)
      blend4<Bpp>(dst + j + 4, src + Bpp * j + 4 * Bpp, _mm_unpacklo_epi8(q1, zero),
                  _mm_unpackhi_epi8(q1, zero), hi4 == 0xFFFFFFFFu);
  }
  for (; j + 4 + kAhead <= cols; j += 4) {
    std::uint32_t a4;
    std::memcpy(&a4, alpha + j, sizeof a4);
    if (a4 == 0) continue;
    __m128i a = _mm_cvtsi32_si128(static_cast<int>(a4));
    a = _mm_unpacklo_epi8(a, a);
    a = _mm_unpacklo_epi16(a, a);
    blend4<Bpp>(dst + j, src + Bpp * j, _mm_unpacklo_epi8(a, zero), _mm_unpackhi_epi8(a, zero),
                a4 == 0xFFFFFFFFu);
  }
  constexpr BlendRowFn rest = Bpp == 3 ? blend_row_portable : blend_row_xrgb_portable;
  rest(dst + j, src + Bpp * j, alpha + j, cols - j);
}

}  // namespace

void blend_row_sse2(std::uint32_t* dst, const unsigned char* rgb, const unsigned char* alpha,
                    int cols) {
  blend_row_bytes<3>(dst, rgb, alpha, cols);
}

void blend_row_xrgb_sse2(std::uint32_t* dst, const unsigned char* xrgb, const unsigned char* alpha,
                         int cols) {
  blend_row_bytes<4>(dst, xrgb, alpha, cols);
}

}  // namespace zr
