#include "image/painter.h"

#include <algorithm>
#include <cstring>
#include <cwchar>

#include "image/blend.h"

namespace zr {
namespace {

bool loaded(const bmap& bm) { return bm.fb_data && bm.width > 0 && bm.height > 0; }

// A converted record no longer holds the R, G, B buffer apart from fb_data.
bool converted(const bmap& bm) { return bm.rgb_data != bm.fb_data; }

// `colour` laid over `pixel` with weight `alpha`; the result has the colour's
// alpha byte.
uint32_t over(uint32_t colour, uint32_t alpha, uint32_t pixel) {
  if (alpha == 255) return colour;
  if (alpha == 0) return pixel;
  const uint32_t inv = 255 - alpha;
  uint32_t out = colour & 0xFF000000u;
  for (int shift = 0; shift <= 16; shift += 8) {
    const uint32_t p = (pixel >> shift) & 0xFF;
    const uint32_t c = (colour >> shift) & 0xFF;
    out |= ((p * inv + c * alpha) / 255) << shift;
  }
  return out;
}

// Fills `n` words; a colour of one byte four times over (black, white) is
// plain memset. The C library fills 32-bit words as widely as its memset
// stores; a loop of ours stores no wider than the baseline vector. wchar_t is
// uint32_t or its signed twin, which may alias it.
void fill_words(uint32_t* at, std::size_t n, uint32_t colour) {
  if ((colour & 0xFFu) * 0x01010101u == colour) {
    std::memset(at, static_cast<int>(colour & 0xFFu), n * 4);
    return;
  }
  static_assert(sizeof(wchar_t) == sizeof(uint32_t));
  std::wmemset(reinterpret_cast<wchar_t*>(at), static_cast<wchar_t>(colour), n);
}

}  // namespace

rect painter::claim(const rect& area) {
  if (!f_.usable()) return {};
  const rect in = intersect(area, f_.whole());
  if (in.empty()) return {};
  if (f_.damage) f_.damage->add(in);
  return in;
}

void painter::fill(const rect& area, uint32_t colour) {
  const rect in = claim(area);
  if (in.empty()) return;
  const auto cols = static_cast<std::size_t>(in.x1 - in.x0);
  // Rows that follow each other with no gap are one block.
  if (in.x0 == 0 && in.x1 == f_.width && f_.row_pixels == f_.width)
    return fill_words(f_.at(0, in.y0), cols * static_cast<std::size_t>(in.y1 - in.y0), colour);
  for (int y = in.y0; y < in.y1; ++y) fill_words(f_.at(in.x0, y), cols, colour);
}

void painter::blend_fill(const rect& area, uint32_t colour) {
  const uint32_t alpha = colour >> 24;
  if (alpha == 0) return;
  const rect in = claim(area);
  for (int y = in.y0; y < in.y1; ++y) {
    uint32_t* px = f_.at(in.x0, y);
    for (int x = in.x0; x < in.x1; ++x, ++px) *px = over(colour, alpha, *px);
  }
}

void painter::blend_mask(const rect& area, const unsigned char* mask, std::ptrdiff_t step_x,
                         std::ptrdiff_t step_y, uint32_t colour) {
  const uint32_t alpha = colour >> 24;
  if (!mask || alpha == 0) return;
  const rect in = claim(area);
  if (in.empty()) return;
  const unsigned char* row = mask + (in.x0 - area.x0) * step_x + (in.y0 - area.y0) * step_y;
  const int cols = in.x1 - in.x0;
  // Upright text, nearly all that is drawn, walks its mask forwards. Rows as
  // wide as a vector of mask bytes get a loop the compiler vectorises; a
  // narrower row would run its scalar tail only, where skipping what the
  // mask leaves uncovered (most of a small glyph's cell) is quicker.
  for (int y = in.y0; y < in.y1; ++y, row += step_y) {
    uint32_t* px = f_.at(in.x0, y);
    if (step_x == 1 && cols >= 16) {
      for (int x = 0; x < cols; ++x) {
        uint32_t a = row[x];
        if (alpha != 255) a = a * alpha / 255;
        px[x] = over(colour, a, px[x]);
      }
      continue;
    }
    const unsigned char* m = row;
    for (int x = 0; x < cols; ++x, m += step_x) {
      uint32_t a = *m;
      if (alpha != 255) a = a * alpha / 255;
      if (a != 0) px[x] = over(colour, a, px[x]);
    }
  }
}

void painter::copy(const rect& area, const uint32_t* source, std::ptrdiff_t step_x, std::ptrdiff_t step_y) {
  if (!source) return;
  const rect in = claim(area);
  if (in.empty()) return;
  const uint32_t* row = source + (in.x0 - area.x0) * step_x + (in.y0 - area.y0) * step_y;
  const auto cols = static_cast<std::size_t>(in.x1 - in.x0);
  for (int y = in.y0; y < in.y1; ++y, row += step_y) {
    uint32_t* px = f_.at(in.x0, y);
    if (step_x == 1) {
      std::memcpy(px, row, cols * 4);
      continue;
    }
    const uint32_t* s = row;
    for (std::size_t x = 0; x < cols; ++x, s += step_x) px[x] = *s;
  }
}

template <class Run>
void painter::each_run(const bmap& bm, long long x, long long y, const rect& in, Run run) {
  for (int fy = in.y0; fy < in.y1; ++fy) {
    const auto r = static_cast<std::size_t>(fy - y);
    const bmap_row row = bm.rows ? bm.rows[r] : bmap_row{0, 0, bm.width};
    const std::size_t start = bm.rows ? row.at : r * static_cast<std::size_t>(bm.width);
    const long long c0 = std::max<long long>(in.x0, x + row.x0);
    const long long c1 = std::min<long long>(in.x1, x + row.x1);
    if (c0 >= c1) continue;
    run(f_.at(static_cast<int>(c0), fy), start + static_cast<std::size_t>(c0 - x - row.x0),
        static_cast<int>(c1 - c0));
  }
}

void painter::draw(const bmap& bm, long long x, long long y, const rect& area) {
  if (!loaded(bm)) return;
  const rect in = claim(intersect(rect_at(x, y, bm.width, bm.height), area));
  if (in.empty()) return;

  const unsigned char* a = bm.alpha_data;
  if (converted(bm) && a) {
    // A converted PNG keeps its alpha plane (an icon loaded by preloadinit):
    // its display words blend with it to the same bytes its R, G, B would.
    each_run(bm, x, y, in, [&](uint32_t* dst, std::size_t at, int cols) {
      blend_row_xrgb(dst, bm.fb_data + at * 4, a + at, cols);
    });
  } else if (converted(bm)) {
    each_run(bm, x, y, in, [&](uint32_t* dst, std::size_t at, int cols) {
      std::memcpy(dst, bm.fb_data + at * 4, static_cast<std::size_t>(cols) * 4);
    });
  } else if (a) {
    each_run(bm, x, y, in, [&](uint32_t* dst, std::size_t at, int cols) {
      blend_row(dst, bm.fb_data + at * 3, a + at, cols);
    });
  } else {
    each_run(bm, x, y, in, [&](uint32_t* dst, std::size_t at, int cols) {
      rgb_row_to_frame(dst, bm.fb_data + at * 3, cols);
    });
  }
}

void painter::draw_fullscreen(const bmap& bm, const rect& area) {
  if (!loaded(bm) || !converted(bm)) return;
  const rect in = claim(intersect(rect_at(bm.crop_x, bm.crop_y, bm.width, bm.height), area));
  if (in.empty()) return;
  // Whole rows of a picture kept whole and as wide as the frame are one block.
  if (!bm.rows && bm.crop_x == 0 && bm.width == f_.width && f_.row_pixels == f_.width && in.x0 == 0 &&
      in.x1 == f_.width) {
    const auto fw = static_cast<std::size_t>(f_.width);
    std::memcpy(f_.at(0, in.y0), bm.fb_data + static_cast<std::size_t>(in.y0 - bm.crop_y) * fw * 4,
                static_cast<std::size_t>(in.y1 - in.y0) * fw * 4);
    return;
  }
  each_run(bm, bm.crop_x, bm.crop_y, in, [&](uint32_t* dst, std::size_t at, int cols) {
    std::memcpy(dst, bm.fb_data + at * 4, static_cast<std::size_t>(cols) * 4);
  });
}

}  // namespace zr
