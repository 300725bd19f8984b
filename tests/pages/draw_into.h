// Drawing the pages' expected screens with the library's own calls, into
// memory of the test's instead of the frame.
#pragma once

#include <cstdint>
#include <vector>

#include "text/drawing.h"

namespace zr::test {

// Runs `draw` with the frame record (and text output) over `model`, which is
// as large as the frame, then points both back at the frame.
template <class Draw>
void draw_into(std::vector<uint32_t>& model, Draw draw) {
  uint32_t* const real = g_fb.buffer;
  g_fb.buffer = model.data();
  init_text(&g_fb);
  draw();
  g_fb.buffer = real;
  init_text(&g_fb);
}

}  // namespace zr::test
