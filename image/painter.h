// Drawing into one frame. A painter is bound to a frame (the screen's, or a
// buffer of a test's or tool's own), takes the colour with each call, clips
// everything to the frame and adds what it wrote to the frame's damage, so
// no drawing path can forget to tell the screen. It holds no state beyond its
// frame: make one wherever one is needed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/rect.h"
#include "image/bitmap.h"
#include "image/frame.h"

namespace zr {

class painter {
 public:
  explicit painter(const frame& target) : f_(target) {}

  const frame& target() const { return f_; }
  bool usable() const { return f_.usable(); }

  // Stores `colour` (0xAARRGGBB) into every pixel of `area`.
  void fill(const rect& area, uint32_t colour);
  // Lays `colour` over `area` with its own alpha; the pixels take its alpha byte.
  void blend_fill(const rect& area, uint32_t colour);
  // Lays `colour` over `area` through a coverage mask: the mask byte for the
  // area's top-left pixel is at `mask`, and one pixel right or down in the
  // frame is `step_x` or `step_y` bytes on in the mask (a turned glyph walks
  // its mask backwards or down columns). The colour's alpha scales coverage.
  void blend_mask(const rect& area, const unsigned char* mask, std::ptrdiff_t step_x, std::ptrdiff_t step_y,
                  uint32_t colour);
  // Copies pixels into `area`, the source walked as the mask above.
  void copy(const rect& area, const uint32_t* source, std::ptrdiff_t step_x, std::ptrdiff_t step_y);

  // A picture with its rectangle's top left at (x, y), limited to `area`:
  // blended with its alpha plane when it has one, whether its pixels are
  // R, G, B or converted display words (both blend to the same bytes), and
  // copied when it has none.
  void draw(const bmap& bm, long long x, long long y, const rect& area);
  // A converted picture with its top left at the frame's, opaque, limited to
  // `area`: what the record keeps, at its place in the picture.
  void draw_fullscreen(const bmap& bm, const rect& area);

 private:
  // Clips `area` to the frame and records it; empty when nothing is drawn.
  rect claim(const rect& area);
  // Calls run(dst, at, cols) for each row of what `bm` keeps, placed with its
  // rectangle's top left at (x, y), inside `in` (within the frame).
  template <class Run>
  void each_run(const bmap& bm, long long x, long long y, const rect& in, Run run);

  frame f_;
};

}  // namespace zr
