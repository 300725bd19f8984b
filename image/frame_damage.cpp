#include "image/frame_damage.h"

#include <cstdint>

namespace zr {
namespace {

bool contains(const rect& outer, const rect& inner) { return intersect(outer, inner) == inner; }

// Whether `b` touches `a` along a whole side: same rows side by side, or same
// columns one above the other.
bool continues(const rect& a, const rect& b) {
  return (a.y0 == b.y0 && a.y1 == b.y1 && (a.x1 == b.x0 || b.x1 == a.x0)) ||
         (a.x0 == b.x0 && a.x1 == b.x1 && (a.y1 == b.y0 || b.y1 == a.y0));
}

}  // namespace

// Joins the pair whose bounds add the least area beyond their own.
void frame_damage::join_cheapest() {
  int best_a = 0, best_b = 1;
  int64_t best_cost = INT64_MAX;
  for (int a = 0; a < count_; ++a)
    for (int b = a + 1; b < count_; ++b) {
      const int64_t cost = bounds(rects_[a], rects_[b]).area() - rects_[a].area() - rects_[b].area();
      if (cost < best_cost) best_cost = cost, best_a = a, best_b = b;
    }
  rects_[best_a] = bounds(rects_[best_a], rects_[best_b]);
  remove_at(best_b);
}

void frame_damage::add(const rect& r) {
  rect in = r;
  if (in.empty()) return;
  for (int i = 0; i < count_; ++i)
    if (contains(rects_[i], in)) return;
  if (count_ > 0 && continues(rects_[count_ - 1], in)) in = bounds(rects_[--count_], in);
  for (int i = count_ - 1; i >= 0; --i)
    if (contains(in, rects_[i])) remove_at(i);
  rects_[count_++] = in;
  if (count_ > kMaxDamage) join_cheapest();
}

}  // namespace zr
