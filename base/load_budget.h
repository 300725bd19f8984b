// The most memory one load of a file may take: a picture, the font or a key
// tone. These files come from the firmware and from the owner's SD card; a few
// bytes of header must not be able to claim more than the console can spare.
#pragma once

#include <cstddef>

namespace zr {

// 48 MiB. The frame is 1280 x 720 (3.5 MiB); a picture twice as wide and
// twice as tall as the screen fits, with what its decoder needs beside it.
inline constexpr std::size_t kLoadBudgetBytes = std::size_t{48} << 20;

}  // namespace zr
