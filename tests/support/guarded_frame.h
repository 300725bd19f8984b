// A frame over test memory, with guard words on both sides so that a write
// outside the frame shows.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "facade/drawing.h"
#include "image/frame.h"
#include "image/frame_damage.h"
#include "image/painter.h"

namespace zr::test {

class GuardedFrame {
 public:
  static constexpr std::size_t kGuard = 4096;
  static constexpr uint32_t kGuardWord = 0xDEADBEEF;

  GuardedFrame(int width, int height, uint32_t fill = 0x11223344)
      : words_(kGuard * 2 + static_cast<std::size_t>(width) * height, kGuardWord),
        frame_{words_.data() + kGuard, width, height, width, &damage_} {
    for (std::size_t i = 0; i < size(); ++i) frame_.pixels[i] = fill;
  }
  GuardedFrame(const GuardedFrame&) = delete;
  GuardedFrame& operator=(const GuardedFrame&) = delete;

  // The frame, with a damage record of its own, and a painter bound to it.
  const zr::frame& frame() const { return frame_; }
  zr::painter painter() const { return zr::painter(frame_); }
  zr::frame_damage& damage() { return damage_; }

  std::size_t size() const { return words_.size() - 2 * kGuard; }
  uint32_t& at(int x, int y) { return *frame_.at(x, y); }
  std::vector<uint32_t> pixels() const { return {words_.begin() + kGuard, words_.end() - kGuard}; }
  bool guards_intact() const {
    for (std::size_t i = 0; i < kGuard; ++i)
      if (words_[i] != kGuardWord || words_[words_.size() - 1 - i] != kGuardWord) return false;
    return true;
  }

 private:
  std::vector<uint32_t> words_;
  zr::frame_damage damage_;
  zr::frame frame_;
};

// The default screen's record over a guarded frame, for tests of the
// facade's calls and of the pages that draw through them. The facade brings
// its screen up only from a DRM device, so the record is described here as
// that bring-up would leave it, and given back when the test ends.
class GuardedScreen : public GuardedFrame {
 public:
  GuardedScreen(int width, int height, uint32_t fill = 0x11223344) : GuardedFrame(width, height, fill) {
    saved_ = g_fb;
    std::memset(&g_fb, 0, sizeof g_fb);
    g_screen.damage.clear();
    g_fb.buffer = frame().pixels;
    g_fb.width = width;
    g_fb.height = height;
    g_fb.var.xres = static_cast<uint32_t>(width);
    g_fb.var.yres = static_cast<uint32_t>(height);
    g_fb.var.bits_per_pixel = 32;
    g_fb.fix.line_length = static_cast<uint32_t>(width) * 4;
    g_fb.pixel_bytes = 3;
  }
  ~GuardedScreen() {
    g_fb = saved_;
    g_screen.damage.clear();
  }

 private:
  fb_info saved_;
};

}  // namespace zr::test
