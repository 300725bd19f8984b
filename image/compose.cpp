#include "image/compose.h"

#include <algorithm>
#include <cstring>
#include <cwchar>

#include "display/fb_display.h"
#include "image/blend.h"

namespace {

bool frame_ready() { return g_fb.buffer && g_fb.width > 0 && g_fb.height > 0; }

bool loaded(const bmap* bm) { return bm && bm->fb_data && bm->width > 0 && bm->height > 0; }

// A converted record no longer holds the R, G, B buffer apart from fb_data.
bool converted(const bmap* bm) { return bm->rgb_data != bm->fb_data; }

// Draws the part of `bm` placed at (x, y) that lies inside the frame.
void draw_at(const bmap* bm, int x, int y) {
  if (!loaded(bm) || !frame_ready()) return;
  const long long x0 = std::max<long long>(x, 0);
  const long long y0 = std::max<long long>(y, 0);
  const long long x1 = std::min<long long>(static_cast<long long>(x) + bm->width, g_fb.width);
  const long long y1 = std::min<long long>(static_cast<long long>(y) + bm->height, g_fb.height);
  if (x0 >= x1 || y0 >= y1) return;

  const int rows = static_cast<int>(y1 - y0);
  const int cols = static_cast<int>(x1 - x0);
  const std::size_t w = static_cast<std::size_t>(bm->width);
  const std::size_t skip = static_cast<std::size_t>(y0 - y) * w + static_cast<std::size_t>(x0 - x);
  const std::size_t fw = static_cast<std::size_t>(g_fb.width);
  uint32_t* dst = g_fb.buffer + static_cast<std::size_t>(y0) * fw + static_cast<std::size_t>(x0);

  if (converted(bm) && bm->alpha_data) {
    // A converted PNG keeps its alpha plane (an icon loaded by preloadinit):
    // its display words blend with it to the same bytes its R, G, B would.
    const unsigned char* src = bm->fb_data + skip * 4;
    const unsigned char* a = bm->alpha_data + skip;
    for (int r = 0; r < rows; ++r, dst += fw, src += w * 4, a += w)
      zr::blend_row_xrgb(dst, src, a, cols);
  } else if (converted(bm)) {
    const unsigned char* src = bm->fb_data + skip * 4;
    for (int r = 0; r < rows; ++r, dst += fw, src += w * 4)
      std::memcpy(dst, src, static_cast<std::size_t>(cols) * 4);
  } else if (bm->alpha_data) {
    const unsigned char* src = bm->fb_data + skip * 3;
    const unsigned char* a = bm->alpha_data + skip;
    for (int r = 0; r < rows; ++r, dst += fw, src += w * 3, a += w)
      zr::blend_row(dst, src, a, cols);
  } else {
    const unsigned char* src = bm->fb_data + skip * 3;
    for (int r = 0; r < rows; ++r, dst += fw, src += w * 3) zr::rgb_row_to_frame(dst, src, cols);
  }
}

}  // namespace

void drawfullscreen(bmap* bm) {
  if (!loaded(bm) || !frame_ready() || !converted(bm)) return;
  const std::size_t rows = static_cast<std::size_t>(std::min(bm->height, g_fb.height));
  if (bm->width == g_fb.width) {
    std::memcpy(g_fb.buffer, bm->fb_data, rows * static_cast<std::size_t>(bm->width) * 4);
    return;
  }
  const std::size_t cols = static_cast<std::size_t>(std::min(bm->width, g_fb.width));
  const std::size_t w = static_cast<std::size_t>(bm->width);
  const std::size_t fw = static_cast<std::size_t>(g_fb.width);
  for (std::size_t r = 0; r < rows; ++r)
    std::memcpy(g_fb.buffer + r * fw, bm->fb_data + r * w * 4, cols * 4);
}

void drawrect(bmap* bm) {
  if (bm) draw_at(bm, bm->pos_x, bm->pos_y);
}

void drawrect_gamelist(bmap* bm, int x, int y) { draw_at(bm, x, y); }

void drawpngrect(uint32_t* dst, const unsigned char* rgb, int rows, int cols, int stride,
                 int xoffset, const unsigned char* alpha) {
  auto* row = reinterpret_cast<unsigned char*>(dst) + xoffset;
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
  const std::size_t bytes = static_cast<std::size_t>(cols) * 4;
  for (int r = 0; r < rows; ++r) {
    std::memcpy(row, src, bytes);
    src += bytes;
    row += static_cast<std::size_t>(stride) * 4;
  }
}

void drawcolor(uint32_t color) {
  if (!frame_ready()) return;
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
  if (load_image(path, &page, 0, 0, 1) == 0) {
    drawfullscreen(&page);
    fb_flush(&g_fb);
  }
  unload_image(&page);
}
