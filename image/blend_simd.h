// The vector blend kernels, each in a file of its own that CMake builds with
// its instruction set and only for the processors that have one; blend.cpp
// calls them when the build holds them and the processor runs them.
//
// Those files call no inline function from a header beyond the intrinsics:
// the linker keeps one copy of each inline function, and one built with
// their flags would then run on processors without the instructions.
#pragma once

#include <cstdint>

namespace zr {

void blend_row_sse2(std::uint32_t* dst, const unsigned char* rgb, const unsigned char* alpha,
                    int cols);
void blend_row_neon(std::uint32_t* dst, const unsigned char* rgb, const unsigned char* alpha,
                    int cols);
void blend_row_xrgb_sse2(std::uint32_t* dst, const unsigned char* xrgb, const unsigned char* alpha,
                         int cols);
void blend_row_xrgb_neon(std::uint32_t* dst, const unsigned char* xrgb, const unsigned char* alpha,
                         int cols);

}  // namespace zr
