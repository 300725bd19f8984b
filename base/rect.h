// A rectangle of pixels, edges half-open: [x0, x1) x [y0, y1).
#pragma once

#include <algorithm>
#include <cstdint>

namespace zr {

struct rect {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;

  bool empty() const { return x0 >= x1 || y0 >= y1; }
  int64_t area() const { return empty() ? 0 : int64_t(x1 - x0) * (y1 - y0); }
  bool operator==(const rect&) const = default;
};

// The rectangle at (x, y) of the given size; sides of any sign, no overflow.
inline rect rect_at(long long x, long long y, long long width, long long height) {
  auto in_int = [](long long v) { return int(std::clamp<long long>(v, INT32_MIN, INT32_MAX)); };
  return {in_int(x), in_int(y), in_int(x + width), in_int(y + height)};
}

inline rect intersect(const rect& a, const rect& b) {
  return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

// The smallest rectangle holding both; an empty one adds nothing.
inline rect bounds(const rect& a, const rect& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

// What of `a` lies outside `b`, as at most four disjoint rectangles written
// to `out`; returns how many.
inline int subtract(const rect& a, const rect& b, rect out[4]) {
  const rect in = intersect(a, b);
  if (a.empty()) return 0;
  if (in.empty()) {
    out[0] = a;
    return 1;
  }
  int n = 0;
  const rect parts[4] = {{a.x0, a.y0, a.x1, in.y0},    // above
                         {a.x0, in.y1, a.x1, a.y1},    // below
                         {a.x0, in.y0, in.x0, in.y1},  // left
                         {in.x1, in.y0, a.x1, in.y1}}; // right
  for (const rect& p : parts)
    if (!p.empty()) out[n++] = p;
  return n;
}

}  // namespace zr
