/*
 * Each blend row call runs one kernel pair chosen per process. find_kernels lists the portable
 * kernel first, then SSE2 when built in, or NEON when built in and the processor reports it.
 * choose_kernel takes the last entry unless ZIRUREZ_BLEND is "portable". Both are function-local
 * statics, so the choice is fixed at first use.
 */
#include "image/blend.h"

#include <array>
#include <cstdlib>
#include <cstring>

#include "image/blend_simd.h"

#if defined(ZR_BLEND_NEON)
#include <asm/hwcap.h>
#include <sys/auxv.h>
#endif

namespace zr {
namespace {

// The portable kernel and at most one vector kernel.
struct Kernels {
  // Two slots, since at most one vector kernel is added.
  std::array<BlendKernel, 2> list{};
  std::size_t count = 0;
  void add(const char* name, BlendRowFn row, BlendXrgbRowFn xrgb) {
    list[count++] = {name, row, xrgb};
  }
};

Kernels find_kernels() {
  Kernels k;
  k.add("portable", blend_row_portable, blend_row_xrgb_portable);
#if defined(ZR_BLEND_SSE2)
  k.add("sse2", blend_row_sse2, blend_row_xrgb_sse2);
#endif
#if defined(ZR_BLEND_NEON)
  // A NEON build may still run on a processor without NEON.
  if ((getauxval(AT_HWCAP) & HWCAP_NEON) != 0) k.add("neon", blend_row_neon, blend_row_xrgb_neon);
#endif
  return k;
}

const BlendKernel* choose_kernel() {
  const std::span<const BlendKernel> all = blend_kernels();
  const char* forced = std::getenv("ZIRUREZ_BLEND");
  if (forced && std::strcmp(forced, "portable") == 0) return &all.front();
  // With no vector kernel, the last entry is the portable one.
  return &all.back();
}

}  // namespace

std::span<const BlendKernel> blend_kernels() {
  // Built once, on first use, by the language's thread-safe static initialisation.
  static const Kernels k = find_kernels();
  return {k.list.data(), k.count};
}

const BlendKernel& blend_kernel() {
  static const BlendKernel* const chosen = choose_kernel();
  return *chosen;
}

void blend_row(std::uint32_t* dst, const unsigned char* rgb, const unsigned char* alpha, int cols) {
  blend_kernel().row(dst, rgb, alpha, cols);
}

void blend_row_xrgb(std::uint32_t* dst, const unsigned char* xrgb, const unsigned char* alpha,
                    int cols) {
  blend_kernel().xrgb(dst, xrgb, alpha, cols);
}

}  // namespace zr
