// Upper bound on the pixels of one decoded picture. Sizes come from files,
// often from the user's SD card; on a 32-bit board width * height * 4 wraps
// long before the numbers look absurd.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zr {

// 8192 x 4096: far above any screen of the console, and 128 MiB at 4 bytes a pixel.
inline constexpr std::uint64_t kMaxImagePixels = std::uint64_t{1} << 25;

// width * height * bytes_per_pixel, or 0 when a side is not positive or the
// picture is over the limit.
inline std::size_t image_bytes(int width, int height, int bytes_per_pixel) {
  if (width <= 0 || height <= 0 || bytes_per_pixel <= 0) return 0;
  const std::uint64_t pixels = std::uint64_t(width) * std::uint64_t(height);
  if (pixels > kMaxImagePixels) return 0;
  return static_cast<std::size_t>(pixels * std::uint64_t(bytes_per_pixel));
}

}  // namespace zr
