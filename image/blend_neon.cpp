// The ARM blend kernels, for R, G, B and for display-word sources. Debian's
// armhf baseline leaves NEON out, while most boards have it: CMake builds this
// file alone with NEON, and blend.cpp runs it only when the processor reports
// NEON.
#include "image/blend_simd.h"

#include <arm_neon.h>

#include <bit>
#include <cstring>

#include "image/blend.h"

#if !defined(__ARM_NEON)
#error "blend_neon.cpp is built with NEON"
#endif

namespace zr {
namespace {

// vld4 on frame words yields planes B, G, R, X only on a little-endian target.
static_assert(std::endian::native == std::endian::little, "frame words are little-endian");

// (s * a + d * na) / 255 on eight byte lanes, with na = 255 - a, exactly:
// (n + 1 + (n >> 8)) >> 8 as in the portable kernel.
inline uint8x8_t blend8(uint8x8_t s, uint8x8_t d, uint8x8_t a, uint8x8_t na) {
  const uint16x8_t n = vmlal_u8(vmull_u8(s, a), d, na);
  return vshrn_n_u16(vsraq_n_u16(vaddq_u16(n, vdupq_n_u16(1)), n, 8), 8);
}

}  // namespace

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

void blend_row_xrgb_neon(std::uint32_t* dst, const unsigned char* xrgb, const unsigned char* alpha,
                         int cols) {
  int j = 0;
  for (; j + 8 <= cols; j += 8) {
    std::uint64_t a8;
    std::memcpy(&a8, alpha + j, sizeof a8);
    if (a8 == 0) continue;
    // Source and frame planes both B, G, R, X.
    const uint8x8x4_t s = vld4_u8(xrgb + 4 * j);
    auto* out = reinterpret_cast<std::uint8_t*>(dst + j);
    uint8x8x4_t d = vld4_u8(out);
    if (a8 == ~std::uint64_t{0}) {
      d.val[0] = s.val[0];
      d.val[1] = s.val[1];
      d.val[2] = s.val[2];
    } else {
      const uint8x8_t a = vld1_u8(alpha + j);
      const uint8x8_t na = vmvn_u8(a);
      d.val[0] = blend8(s.val[0], d.val[0], a, na);
      d.val[1] = blend8(s.val[1], d.val[1], a, na);
      d.val[2] = blend8(s.val[2], d.val[2], a, na);
    }
    vst4_u8(out, d);
  }
  blend_row_xrgb_portable(dst + j, xrgb + 4 * j, alpha + j, cols - j);
}

}  // namespace zr
