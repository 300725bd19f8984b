// The default screen's frame record pointed at a small buffer of the
// harness's own for as long as this lives, so drawing a record the harness
// took from its input is checked against the frame's edges.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "facade/drawing.h"

namespace zr::fuzz {

class small_frame {
 public:
  small_frame() {
    std::memset(&g_fb, 0, sizeof g_fb);
    g_fb.buffer = pixels_.data();
    g_fb.width = 64;
    g_fb.height = 48;
    g_fb.var.bits_per_pixel = 32;
    g_fb.fix.line_length = 64 * 4;
  }
  ~small_frame() { std::memset(&g_fb, 0, sizeof g_fb); }
  small_frame(const small_frame&) = delete;
  small_frame& operator=(const small_frame&) = delete;

 private:
  std::vector<uint32_t> pixels_ = std::vector<uint32_t>(64 * 48, 0x11223344);
};

}  // namespace zr::fuzz
