// What of a frame has been written since it was last presented. The painter
// that writes a frame adds each rectangle it touches; presenting tells a
// device that keeps its own copy of the screen (virtio-gpu) just those
// rectangles, and clears the record.
#pragma once

#include <array>
#include <span>

#include "base/rect.h"

namespace zr {

// Most rectangles kept; beyond them the two whose joining costs the least
// area are joined.
inline constexpr int kMaxDamage = 16;

class frame_damage {
 public:
  // Adds `r`, which the writer has clipped to its frame. A rectangle that
  // continues the last one along its rows or columns (the next glyph of a
  // line) joins it.
  void add(const rect& r);
  // What was added since the last clear. The rectangles may overlap where the
  // drawing did; none lies inside another.
  std::span<const rect> rects() const { return {rects_.data(), static_cast<std::size_t>(count_)}; }
  void clear() { count_ = 0; }

 private:
  void remove_at(int i) { rects_[i] = rects_[--count_]; }
  void join_cheapest();

  std::array<rect, kMaxDamage + 1> rects_{};
  int count_ = 0;
};

}  // namespace zr
