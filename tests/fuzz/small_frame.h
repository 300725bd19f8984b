// A small frame of the harness's own, with a painter over it: a record the
// harness took from its input is drawn every way the launcher draws records,
// so it is checked against the frame's edges.
#pragma once

#include <cstdint>
#include <vector>

#include "image/bitmap.h"
#include "image/frame.h"
#include "image/painter.h"

namespace zr::fuzz {

class small_frame {
 public:
  // As a full-screen copy where the record was converted for one, at its
  // place, and as a list icon at (x, y).
  void draw(const bmap& bm, bool fullscreen, int x, int y) {
    if (fullscreen) painter_.draw_fullscreen(bm, frame_.whole());
    painter_.draw(bm, bm.pos_x, bm.pos_y, frame_.whole());
    painter_.draw(bm, static_cast<long long>(x) + bm.crop_x, static_cast<long long>(y) + bm.crop_y, frame_.whole());
  }

 private:
  static constexpr int kWidth = 64, kHeight = 48;
  std::vector<uint32_t> pixels_ = std::vector<uint32_t>(kWidth * kHeight, 0x11223344);
  frame_damage damage_;
  frame frame_{pixels_.data(), kWidth, kHeight, kWidth, &damage_};
  painter painter_{frame_};
};

}  // namespace zr::fuzz
