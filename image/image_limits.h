// Upper bound on the pixels of one decoded picture. Sizes come from files,
// often from the user's SD card; on a 32-bit board width * height * 4 wraps
// long before the numbers look absurd.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/load_budget.h"

namespace zr {

// The most bytes a pixel costs while a picture loads: a progressive JPEG of
// four components keeps 2 bytes of coefficients per component (8) beside the
// 3-byte RGB result; an interlaced PNG with alpha holds RGB, alpha and whole
// RGBA rows (8). Conversion to the frame's format takes 7 (RGB, then 4).
inline constexpr std::uint64_t kLoadBytesPerPixel = 12;

// 4,194,304 (2048 x 2048): a 1920 x 1080 picture is half of it.
inline constexpr std::uint64_t kMaxImagePixels = std::uint64_t{1} << 22;
static_assert(kMaxImagePixels * kLoadBytesPerPixel <= kLoadBudgetBytes);

// What the JPEG decoder may allocate on its own, beside the RGB result.
inline constexpr std::size_t kJpegDecoderBytes = kLoadBudgetBytes - kMaxImagePixels * 3;

// width * height * bytes_per_pixel, or 0 when a side is not positive or the
// picture is over the limit.
inline std::size_t image_bytes(int width, int height, int bytes_per_pixel) {
  if (width <= 0 || height <= 0 || bytes_per_pixel <= 0) return 0;
  const std::uint64_t pixels = std::uint64_t(width) * std::uint64_t(height);
  if (pixels > kMaxImagePixels) return 0;
  return static_cast<std::size_t>(pixels * std::uint64_t(bytes_per_pixel));
}

}  // namespace zr
