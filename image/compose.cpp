#include "image/compose.h"

#include <algorithm>
#include <cstring>
#include <cwchar>

#include "display/fb_display.h"
#include "display/frame_damage.h"
#include "image/blend.h"

namespace {

bool frame_ready() { return g_fb.buffer && g_fb.width > 0 && g_fb.height > 0; }

bool loaded(const bmap* bm) { return bm && bm->fb_data && bm->width > 0 && bm->height > 0; }

// A converted record no longer holds the R, G, B buffer apart from fb_data.
bool converted(const bmap* bm) { return bm->rgb_data != bm->fb_data; }

zr::rect whole_frame() { return {0, 0, g_fb.width, g_fb.height}; }

// Calls run(dst, at, cols) for each row of what `bm` keeps, placed with its
// rectangle's top left at (x, y), that lies inside `in` (already within the
// frame): `cols` pixels from `at` in the record's buffers go to `dst`.
template <class Run>
void each_run(const bmap* bm, long long x, long long y, const zr::rect& in, Run run) {
  const std::size_t fw = static_cast<std::size_t>(g_fb.width);
  for (int fy = in.y0; fy < in.y1; ++fy) {
    const auto r = static_cast<std::size_t>(fy - y);
    const bmap_row row = bm->rows ? bm->rows[r] : bmap_row{0, 0, bm->width};
    const std::size_t start = bm->rows ? row.at : r * static_cast<std::size_t>(bm->width);
    const long long c0 = std::max<long long>(in.x0, x + row.x0);
    const long long c1 = std::min<long long>(in.x1, x + row.x1);
    if (c0 >= c1) continue;
    run(g_fb.buffer + static_cast<std::size_t>(fy) * fw + static_cast<std::size_t>(c0),
        start + static_cast<std::size_t>(c0 - x - row.x0), static_cast<int>(c1 - c0));
  }
}

// Draws the part of `bm` placed at (x, y) that lies inside `area` and the frame.
void draw_at(const bmap* bm, long long x, long long y, const zr::rect& area) {
  if (!loaded(bm) || !frame_ready()) return;
  const zr::rect in = zr::intersect(zr::intersect(zr::rect_at(x, y, bm->width, bm->height), area), whole_frame());
  if (in.empty()) return;
  zr::frame_damage_add(in);

  const unsigned char* a = bm->alpha_data;
  if (converted(bm) && a) {
    // A converted PNG keeps its alpha plane (an icon loaded by preloadinit):
    // its display words blend with it to the same bytes its R, G, B would.
    each_run(bm, x, y, in, [&](uint32_t* dst, std::size_t at, int cols) {
      zr::blend_row_xrgb(dst, bm->fb_data + at * 4, a + at, cols);
    });
  } else if (converted(bm)) {
    each_run(bm, x, y, in, [&](uint32_t* dst, std::size_t at, int cols) {
      std::memcpy(dst, bm->fb_data + at * 4, static_cast<std::size_t>(cols) * 4);
    });
  } else if (a) {
    each_run(bm, x, y, in, [&](uint32_t* dst, std::size_t at, int cols) {
      zr::blend_row(dst, bm->fb_data + at * 3, a + at, cols);
    });
  } else {
    each_run(bm, x, y, in, [&](uint32_t* dst, std::size_t at, int cols) {
      zr::rgb_row_to_frame(dst, bm->fb_data + at * 3, cols);
    });
  }
}

// Copies the part of a converted picture at the top left that lies inside
// `area`: what the record keeps at its place in the picture.
void copy_fullscreen(const bmap* bm, const zr::rect& area) {
  if (!loaded(bm) || !frame_ready() || !converted(bm)) return;
  const zr::rect in = zr::intersect(
      zr::intersect(zr::rect_at(bm->crop_x, bm->crop_y, bm->width, bm->height), area), whole_frame());
  if (in.empty()) return;
  zr::frame_damage_add(in);
  const std::size_t fw = static_cast<std::size_t>(g_fb.width);
  // Whole rows of a picture kept whole and as wide as the frame are one block.
  if (!bm->rows && bm->crop_x == 0 && bm->width == g_fb.width && in.x0 == 0 && in.x1 == g_fb.width) {
    std::memcpy(g_fb.buffer + static_cast<std::size_t>(in.y0) * fw,
                bm->fb_data + static_cast<std::size_t>(in.y0 - bm->crop_y) * fw * 4,
                static_cast<std::size_t>(in.y1 - in.y0) * fw * 4);
    return;
  }
  each_run(bm, bm->crop_x, bm->crop_y, in, [&](uint32_t* dst, std::size_t at, int cols) {
    std::memcpy(dst, bm->fb_data + at * 4, static_cast<std::size_t>(cols) * 4);
  });
}

// Where rows written through a raw pointer lie in the frame; the whole frame
// when their shape is not the frame's, nothing when they are not in it.
void rows_written(const void* first, int rows, int cols, int stride) {
  if (!frame_ready() || rows <= 0 || cols <= 0) return;
  const auto* base = reinterpret_cast<const unsigned char*>(g_fb.buffer);
  const auto* at = static_cast<const unsigned char*>(first);
  const std::size_t row_bytes = static_cast<std::size_t>(g_fb.width) * 4;
  if (at < base || at >= base + row_bytes * static_cast<std::size_t>(g_fb.height)) return;
  if (stride != g_fb.width) return zr::frame_damage_all();
  const std::size_t offset = static_cast<std::size_t>(at - base);
  zr::frame_damage_add(zr::rect_at(static_cast<long long>(offset % row_bytes / 4),
                                   static_cast<long long>(offset / row_bytes), cols, rows));
}

}  // namespace

void drawfullscreen(bmap* bm) { copy_fullscreen(bm, whole_frame()); }

void drawfullscreen_area(bmap* bm, const zr::rect& area) { copy_fullscreen(bm, area); }

void drawrect(bmap* bm) {
  if (bm) draw_at(bm, bm->pos_x, bm->pos_y, whole_frame());
}

void drawrect_area(bmap* bm, const zr::rect& area) {
  if (bm) draw_at(bm, bm->pos_x, bm->pos_y, area);
}

void drawrect_gamelist(bmap* bm, int x, int y) {
  if (bm) draw_at(bm, static_cast<long long>(x) + bm->crop_x, static_cast<long long>(y) + bm->crop_y, whole_frame());
}

zr::rect covered_area(const bmap* bm) {
  if (!loaded(bm)) return {};
  return zr::rect_at(bm->pos_x, bm->pos_y, bm->width, bm->height);
}

void drawpngrect(uint32_t* dst, const unsigned char* rgb, int rows, int cols, int stride,
                 int xoffset, const unsigned char* alpha) {
  auto* row = reinterpret_cast<unsigned char*>(dst) + xoffset;
  rows_written(row, rows, cols, stride);
  for (int r = 0; r < rows; ++r) {
    zr::blend_row(reinterpret_cast<uint32_t*>(row), rgb, alpha, cols);
    rgb += static_cast<std::size_t>(cols) * 3;
    alpha += cols;
    row += static_cast<std::size_t>(stride) * 4;
  }
}

void drawjpgrect(uint32_t* dst, const unsigned char* src, int rows, int cols, int stride,
                 int xoffset) {
  auto* row = reinterpret_cast<unsigned char*>(dst) + xoffset;
  rows_written(row, rows, cols, stride);
  const std::size_t bytes = static_cast<std::size_t>(cols) * 4;
  for (int r = 0; r < rows; ++r) {
    std::memcpy(row, src, bytes);
    src += bytes;
    row += static_cast<std::size_t>(stride) * 4;
  }
}

void drawcolor(uint32_t color) {
  if (!frame_ready()) return;
  zr::frame_damage_all();
  const std::size_t n =
      static_cast<std::size_t>(g_fb.width) * static_cast<std::size_t>(g_fb.height);
  // A colour of one byte four times over (black, white) is plain memset.
  if ((color & 0xFFu) * 0x01010101u == color) {
    std::memset(g_fb.buffer, static_cast<int>(color & 0xFFu), n * 4);
    return;
  }
  // The C library fills 32-bit words as widely as its memset stores (on
  // x86_64 with the same code); a loop of ours stores no wider than the
  // baseline vector. wchar_t is uint32_t or its signed twin, which may alias it.
  static_assert(sizeof(wchar_t) == sizeof(uint32_t));
  std::wmemset(reinterpret_cast<wchar_t*>(g_fb.buffer), static_cast<wchar_t>(color), n);
}

void displayframe() { fb_flush(&g_fb); }

void preshowpage(const char* path) {
  bmap page{};
  if (load_fullscreen_image(path, &page) == 0) {
    drawfullscreen(&page);
    fb_flush(&g_fb);
  }
  unload_image(&page);
}
