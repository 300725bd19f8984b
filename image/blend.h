// Row kernels behind the drawing operations.
#pragma once

#include <cstdint>

namespace zr {

// Blends `cols` R, G, B source pixels with their alpha bytes over frame pixels
// (bytes B, G, R, X): channel = (src * a + dst * (255 - a)) / 255, truncated;
// byte 3 keeps its value.
void blend_row(uint32_t* dst, const unsigned char* rgb, const unsigned char* alpha, int cols);
// The same without vector instructions; blend_row uses it for what its vector
// loop leaves over, and the tests hold both to the formula.
void blend_row_portable(uint32_t* dst, const unsigned char* rgb, const unsigned char* alpha,
                        int cols);
// Writes `cols` R, G, B source pixels as opaque frame pixels (0xFF, R, G, B).
void rgb_row_to_frame(uint32_t* dst, const unsigned char* rgb, int cols);

}  // namespace zr
