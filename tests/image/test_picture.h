// A picture record with known pixels, made without files: pixel i is
// R = i, G = i >> 8, B = 0x80, opaque or (with an alpha plane) fully
// transparent `margin` pixels deep at its edges.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "facade/drawing.h"
#include "image/convert.h"

namespace zr::test {

struct Picture {
  bmap bm{};
  Picture(int w, int h, bool with_alpha, bool convert, int x = 0, int y = 0, int margin = 0) {
    bm.width = w;
    bm.height = h;
    bm.pos_x = x;
    bm.pos_y = y;
    const std::size_t n = static_cast<std::size_t>(w) * h;
    auto* rgb = static_cast<unsigned char*>(std::malloc(n * 3));
    for (std::size_t i = 0; i < n; ++i) {
      rgb[i * 3] = static_cast<unsigned char>(i);
      rgb[i * 3 + 1] = static_cast<unsigned char>(i >> 8);
      rgb[i * 3 + 2] = 0x80;
    }
    if (with_alpha) {
      bm.alpha_data = static_cast<unsigned char*>(std::malloc(n));
      for (int py = 0; py < h; ++py)
        for (int px = 0; px < w; ++px) {
          const bool inside = px >= margin && px < w - margin && py >= margin && py < h - margin;
          bm.alpha_data[static_cast<std::size_t>(py) * w + px] = inside ? 255 : 0;
        }
    }
    if (convert) {
      int cpp;
      bm.fb_data = convertRGB2FB(rgb, n, 32, &cpp);
      std::free(rgb);
    } else {
      bm.rgb_data = bm.fb_data = rgb;
    }
  }
  ~Picture() { unload_image(&bm); }
  Picture(const Picture&) = delete;
  Picture& operator=(const Picture&) = delete;

  // The frame word picture pixel (x, y) must become.
  uint32_t word(int x, int y) const {
    const std::size_t i = static_cast<std::size_t>(y) * bm.width + x;
    return 0xFF000000u | ((i & 0xFF) << 16) | (((i >> 8) & 0xFF) << 8) | 0x80;
  }
};

}  // namespace zr::test
