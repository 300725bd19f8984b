// What of the frame has been written since it was last presented. The few
// operations that write the frame add the rectangle they touch; presenting
// tells a device that keeps its own copy of the screen (virtio-gpu) just
// those rectangles, and clears the record. Code that writes the frame's
// pixels itself must add what it wrote, or a copying device never shows it.
#pragma once

#include <span>

#include "base/rect.h"

namespace zr {

// Most rectangles kept; beyond them the two whose joining costs the least
// area are joined.
inline constexpr int kMaxDamage = 16;

// Adds `r`, clipped to the frame; nothing when no frame is up.
void frame_damage_add(const rect& r);
// Adds the whole frame.
void frame_damage_all();
// What was added since the last clear. The rectangles may overlap where the
// drawing calls did; none lies inside another.
std::span<const rect> frame_damage();
void frame_damage_clear();

}  // namespace zr
