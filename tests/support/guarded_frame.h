// A frame record over test memory, with guard words on both sides so that a
// write outside the frame shows.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "facade/drawing.h"

namespace zr::test {

class GuardedFrame {
 public:
  static constexpr std::size_t kGuard = 4096;
  static constexpr uint32_t kGuardWord = 0xDEADBEEF;

  GuardedFrame(int width, int height, uint32_t fill = 0x11223344)
      : words_(kGuard * 2 + static_cast<std::size_t>(width) * height, kGuardWord) {
    saved_ = g_fb;
    std::memset(&g_fb, 0, sizeof g_fb);
    g_screen.damage.clear();
    g_fb.buffer = words_.data() + kGuard;
    g_fb.width = width;
    g_fb.height = height;
    g_fb.var.xres = static_cast<uint32_t>(width);
    g_fb.var.yres = static_cast<uint32_t>(height);
    g_fb.var.bits_per_pixel = 32;
    g_fb.fix.line_length = static_cast<uint32_t>(width) * 4;
    g_fb.pixel_bytes = 3;
    for (std::size_t i = 0; i < size(); ++i) g_fb.buffer[i] = fill;
  }
  ~GuardedFrame() {
    g_fb = saved_;
    g_screen.damage.clear();
  }
  GuardedFrame(const GuardedFrame&) = delete;
  GuardedFrame& operator=(const GuardedFrame&) = delete;

  std::size_t size() const { return words_.size() - 2 * kGuard; }
  uint32_t& at(int x, int y) { return g_fb.buffer[static_cast<std::size_t>(y) * g_fb.width + x]; }
  std::vector<uint32_t> pixels() const { return {words_.begin() + kGuard, words_.end() - kGuard}; }
  bool guards_intact() const {
    for (std::size_t i = 0; i < kGuard; ++i)
      if (words_[i] != kGuardWord || words_[words_.size() - 1 - i] != kGuardWord) return false;
    return true;
  }

 private:
  std::vector<uint32_t> words_;
  fb_info saved_;
};

}  // namespace zr::test
