/*
 * Keeps up to kMaxDamage rectangles of the frame written since the last clear, clipped to g_fb's
 * size; a new rectangle inside a kept one is dropped, kept ones inside it are removed, and one too
 * many joins the cheapest pair.
 */
#include "display/frame_damage.h"

#include <array>

#include "display/fb_display.h"

namespace zr {
namespace {

// One slot beyond the limit, so a rectangle can be stored before join_cheapest brings the count
// back down.
std::array<rect, kMaxDamage + 1> g_rects{};
int g_count = 0;

bool contains(const rect& outer, const rect& inner) { return intersect(outer, inner) == inner; }

// Moves the last rectangle into the gap, so order is not kept; the backward loop in
// frame_damage_add relies on the moved one having been checked already.
void remove_at(int i) { g_rects[i] = g_rects[--g_count]; }

// Joins the pair whose bounds add the least area beyond their own.
void join_cheapest() {
  int best_a = 0, best_b = 1;
  int64_t best_cost = INT64_MAX;
  for (int a = 0; a < g_count; ++a)
    for (int b = a + 1; b < g_count; ++b) {
      // Side-by-side 10x10 squares cost 200-100-100 = 0, so touching pieces are joined first.
      const int64_t cost = bounds(g_rects[a], g_rects[b]).area() - g_rects[a].area() - g_rects[b].area();
      if (cost < best_cost) best_cost = cost, best_a = a, best_b = b;
    }
  g_rects[best_a] = bounds(g_rects[best_a], g_rects[best_b]);
  remove_at(best_b);
}

}  // namespace

void frame_damage_add(const rect& r) {
  const rect in = intersect(r, rect{0, 0, g_fb.width, g_fb.height});
  if (!g_fb.buffer || in.empty()) return;
  for (int i = 0; i < g_count; ++i)
    if (contains(g_rects[i], in)) return;
  for (int i = g_count - 1; i >= 0; --i)
    if (contains(in, g_rects[i])) remove_at(i);
  g_rects[g_count++] = in;
  if (g_count > kMaxDamage) join_cheapest();
}

void frame_damage_all() { frame_damage_add({0, 0, g_fb.width, g_fb.height}); }

std::span<const rect> frame_damage() { return {g_rects.data(), static_cast<std::size_t>(g_count)}; }

void frame_damage_clear() { g_count = 0; }

}  // namespace zr
