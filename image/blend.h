// Row kernels behind the drawing operations.
#pragma once

#include <cstdint>
#include <span>

namespace zr {

// Blends `cols` R, G, B source pixels with their alpha bytes over frame pixels
// (bytes B, G, R, X): channel = (src * a + dst * (255 - a)) / 255, truncated;
// byte 3 keeps its value. Runs blend_kernel().
void blend_row(uint32_t* dst, const unsigned char* rgb, const unsigned char* alpha, int cols);
// The same without vector instructions; the vector kernels use it for what
// their loops leave over.
void blend_row_portable(uint32_t* dst, const unsigned char* rgb, const unsigned char* alpha,
                        int cols);
// As blend_row for `cols` source pixels that are display words already (as
// load_image converts a picture to: 4 bytes B, G, R, X in memory, X ignored):
// the same channels, arithmetic and truncation, so a converted picture blends
// to the very bytes its R, G, B buffer does; byte 3 of the frame keeps its
// value. Runs blend_kernel().
void blend_row_xrgb(uint32_t* dst, const unsigned char* xrgb, const unsigned char* alpha, int cols);
void blend_row_xrgb_portable(uint32_t* dst, const unsigned char* xrgb, const unsigned char* alpha,
                             int cols);
// Writes `cols` R, G, B source pixels as opaque frame pixels (0xFF, R, G, B).
void rgb_row_to_frame(uint32_t* dst, const unsigned char* rgb, int cols);

using BlendRowFn = void (*)(uint32_t* dst, const unsigned char* rgb, const unsigned char* alpha,
                            int cols);
using BlendXrgbRowFn = void (*)(uint32_t* dst, const unsigned char* xrgb,
                                const unsigned char* alpha, int cols);

// One instruction set's pair of kernels: blend_row and blend_row_xrgb run the
// same kernel's two rows.
struct BlendKernel {
  const char* name;     // "portable", "sse2" or "neon"
  BlendRowFn row;       // R, G, B sources
  BlendXrgbRowFn xrgb;  // display-word sources
};

// The kernels built in that this processor runs: the portable one first, the
// fastest last. All of them give the same bytes.
std::span<const BlendKernel> blend_kernels();
// The kernel blend_row runs, chosen on first use: the fastest, or the portable
// one when the environment holds ZIRUREZ_BLEND=portable (to hold a board's
// vector kernel against it).
const BlendKernel& blend_kernel();

}  // namespace zr
