#include "text/graphics.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/sys_path.h"
#include "display/fb_display.h"
#include "display/frame_damage.h"
#include "text/font_builtin.h"
#include "text/resources.h"

namespace {

constexpr char kFontPath[] = "/usr/share/zirurez/res/font/18x32.png";
constexpr int kFirstCode = 0x20;
constexpr int kLastDrawn = 0x7E;
constexpr int kCells = 96;

gr_surface* gr_draw = nullptr;
gr_font_info* gr_font = nullptr;
uint32_t gr_current = 0xFFFFFFFF;
constexpr uint32_t alpha_mask = 0xFF000000;
int rotation = 0;
int overscan_offset_x = 0;
int overscan_offset_y = 0;
// Whether 32-bit pixels can be written into gr_draw without leaving its memory.
bool draw_usable = false;

using pos = long long;  // positions with offsets added cannot overflow

bool odd_rotation() { return (rotation & 1) != 0; }

int row_pixels() { return gr_draw->row_bytes / gr_draw->pixel_bytes; }

uint32_t* target_pixels() { return reinterpret_cast<uint32_t*>(gr_draw->data); }

bool outside(pos x, pos y) {
  pos w = odd_rotation() ? gr_draw->height : gr_draw->width;
  pos h = odd_rotation() ? gr_draw->width : gr_draw->height;
  return x < 0 || x >= w || y < 0 || y >= h;
}

// Pixel index from `data` that logical (x, y) maps to; -1 for a bad rotation.
ptrdiff_t pixel_at(const gr_surface* s, pos x, pos y, int rp) {
  switch (rotation) {
    case 0: return ptrdiff_t(y * rp + x);
    case 1: return ptrdiff_t(x * rp + (s->width - 1 - y));
    case 2: return ptrdiff_t((s->height - 1 - y) * rp + (s->width - 1 - x));
    case 3: return ptrdiff_t((s->height - 1 - x) * rp + y);
    default:
      std::printf("invalid rotation %d", rotation);
      return -1;
  }
}

// Index steps for one logical pixel right and one logical row down.
ptrdiff_t incr_x(int rp) {
  switch (rotation) {
    case 1: return rp;
    case 2: return -1;
    case 3: return -rp;
    default: return 1;
  }
}

ptrdiff_t incr_y(int rp) {
  switch (rotation) {
    case 1: return -1;
    case 2: return -rp;
    case 3: return 1;
    default: return rp;
  }
}

uint32_t pixel_blend(uint32_t alpha, uint32_t pixel) {
  if (alpha == 255) return gr_current;
  if (alpha == 0) return pixel;
  uint32_t inv = 255 - alpha;
  uint32_t out = gr_current & 0xFF000000;
  for (int shift = 0; shift <= 16; shift += 8) {
    uint32_t p = (pixel >> shift) & 0xFF;
    uint32_t c = (gr_current >> shift) & 0xFF;
    out |= ((p * inv + c * alpha) / 255) << shift;
  }
  return out;
}

void text_blend(const unsigned char* src, int src_row_bytes, ptrdiff_t dst, int dst_row_pixels, int width,
                int height) {
  uint32_t alpha_current = (gr_current & alpha_mask) >> 24;
  ptrdiff_t step_x = incr_x(dst_row_pixels);
  ptrdiff_t step_y = incr_y(dst_row_pixels);
  uint32_t* px = target_pixels();
  for (int j = 0; j < height; ++j) {
    ptrdiff_t i = dst;
    for (int k = 0; k < width; ++k, i += step_x) {
      uint32_t a = src[k];
      if (alpha_current != 255) a = a * alpha_current / 255;
      px[i] = pixel_blend(a, px[i]);
    }
    src += src_row_bytes;
    dst += step_y;
  }
}

bool ready() { return gr_draw != nullptr && draw_usable; }

// Tells the frame what a drawing call wrote, logical [l, r) x [t, b) turned
// to the target's own rows and columns, when the target is the frame.
bool target_is_frame() { return ready() && gr_draw->data == reinterpret_cast<unsigned char*>(g_fb.buffer); }

void touched(pos l, pos t, pos r, pos b) {
  if (!target_is_frame()) return;
  const pos w = gr_draw->width, h = gr_draw->height;
  switch (rotation) {
    case 0: return zr::frame_damage_add(zr::rect_at(l, t, r - l, b - t));
    case 1: return zr::frame_damage_add(zr::rect_at(w - b, l, b - t, r - l));
    case 2: return zr::frame_damage_add(zr::rect_at(w - r, h - b, r - l, b - t));
    case 3: return zr::frame_damage_add(zr::rect_at(t, h - r, b - t, r - l));
    default: return;
  }
}

void release() {
  std::free(gr_draw);
  gr_draw = nullptr;
  draw_usable = false;
  if (gr_font) {
    res_free_surface(gr_font->texture);
    std::free(gr_font);
    gr_font = nullptr;
  }
}

// Sets gr_font from the PNG font, or from the built-in runs when that fails.
void _gr_init_font() {
  int r = gr_init_font(zr::sys_path(kFontPath).c_str(), &gr_font);
  if (r == 0) return;
  std::printf("failed to read font: res=%d\n", r);

  auto* f = static_cast<gr_font_info*>(std::calloc(1, sizeof(gr_font_info)));
  auto* tex = static_cast<gr_surface*>(std::calloc(1, sizeof(gr_surface)));
  size_t size = size_t(font.width) * font.height;
  auto* data = static_cast<unsigned char*>(std::calloc(size, 1));
  if (!f || !tex || !data) {
    std::free(f);
    std::free(tex);
    std::free(data);
    return;
  }
  tex->width = int32_t(font.width);
  tex->height = int32_t(font.height);
  tex->row_bytes = tex->width;
  tex->pixel_bytes = 1;
  tex->data = data;
  gr_unpack_runs(font.runs, data, size);
  f->texture = tex;
  f->char_width = int32_t(font.char_width);
  f->char_height = int32_t(font.char_height);
  gr_font = f;
}

}  // namespace

size_t gr_unpack_runs(const unsigned char* runs, unsigned char* dst, size_t capacity) {
  size_t at = 0;
  for (; *runs != 0; ++runs) {
    size_t n = *runs & 0x7F;
    if (at < capacity) std::memset(dst + at, (*runs & 0x80) ? 255 : 0, n < capacity - at ? n : capacity - at);
    at += n;
  }
  return at;
}

int gr_init_font(const char* path, gr_font_info** out) {
  if (!out) return RES_CANNOT_OPEN;
  auto* f = static_cast<gr_font_info*>(std::calloc(1, sizeof(gr_font_info)));
  if (!f) return -1;
  int r = res_create_alpha_surface(path, &f->texture);
  // A strip under 96 pixels wide or 2 high has empty cells and all text would
  // vanish: refused like any other unusable picture.
  if (r == 0 && (f->texture->width < kCells || f->texture->height < 2)) r = RES_UNSUPPORTED;
  std::printf("gr_init_font %d\n", r);
  if (r < 0) {
    res_free_surface(f->texture);
    std::free(f);
    return r;
  }
  f->char_width = f->texture->width / kCells;
  f->char_height = f->texture->height / 2;
  *out = f;
  return 0;
}

int gr_init(int width, int height, int row_bytes, int bits_per_pixel, void* pixels) {
  if (gr_draw || gr_font) release();
  _gr_init_font();

  gr_draw = static_cast<gr_surface*>(std::calloc(1, sizeof(gr_surface)));
  if (gr_draw) {
    gr_draw->width = width;
    gr_draw->height = height;
    gr_draw->row_bytes = row_bytes;
    gr_draw->pixel_bytes = bits_per_pixel / 8;
    gr_draw->data = static_cast<unsigned char*>(pixels);
  }
  gr_rotate(0);
  if (bits_per_pixel / 8 != 4) std::puts("gr_init: Only 4-byte pixel formats supported");
  // Every drawing path writes whole 32-bit words through rows of row_bytes, so
  // any other shape of target would be written past its end.
  draw_usable = gr_draw && gr_draw->pixel_bytes == 4 && pixels != nullptr && width > 0 && height > 0 &&
                pos(row_bytes) >= pos(width) * 4;
  return 0;
}

void gr_exit() { release(); }

void gr_color(int r, int g, int b, int a) {
  gr_current = uint32_t(a & 0xFF) << 24 | uint32_t(r & 0xFF) << 16 | uint32_t(g & 0xFF) << 8 | uint32_t(b & 0xFF);
}

uint32_t gr_current_color() { return gr_current; }

void gr_clear() {
  if (!ready()) return;
  if (target_is_frame()) zr::frame_damage_all();
  unsigned char b = gr_current & 0xFF;
  bool one_byte = (gr_current >> 8 & 0xFF) == b && (gr_current >> 16 & 0xFF) == b && (gr_current >> 24) == b;
  if (one_byte && gr_draw->row_bytes == gr_draw->width * gr_draw->pixel_bytes) {
    std::memset(gr_draw->data, b, size_t(gr_draw->height) * size_t(gr_draw->row_bytes));
    return;
  }
  uint32_t* px = target_pixels();
  int rp = row_pixels();
  for (int y = 0; y < gr_draw->height; ++y, px += rp)
    for (int x = 0; x < gr_draw->width; ++x) px[x] = gr_current;
}

void gr_fill(int x1, int y1, int x2, int y2) {
  if (!ready()) return;
  pos l = pos(x1) + overscan_offset_x, t = pos(y1) + overscan_offset_y;
  pos r = pos(x2) + overscan_offset_x, b = pos(y2) + overscan_offset_y;
  if (outside(l, t) || outside(r - 1, b - 1)) return;
  uint32_t alpha = (gr_current & alpha_mask) >> 24;
  if (alpha == 0) return;
  int rp = row_pixels();
  ptrdiff_t row = pixel_at(gr_draw, l, t, rp);
  if (row < 0) return;
  touched(l, t, r, b);
  ptrdiff_t step_x = incr_x(rp), step_y = incr_y(rp);
  uint32_t* px = target_pixels();
  for (pos y = t; y < b; ++y, row += step_y) {
    ptrdiff_t i = row;
    for (pos x = l; x < r; ++x, i += step_x) px[i] = pixel_blend(alpha, px[i]);
  }
}

void gr_blit(const gr_surface* source, int sx, int sy, int w, int h, int dx, int dy) {
  if (!source || !gr_draw) return;
  if (source->pixel_bytes != gr_draw->pixel_bytes) {
    std::puts("gr_blit: source has wrong format");
    return;
  }
  if (!ready()) return;
  // The block must lie inside the source too, or the copy reads past its end.
  if (w <= 0 || h <= 0 || sx < 0 || sy < 0 || pos(sx) + w > source->width || pos(sy) + h > source->height ||
      !source->data)
    return;
  pos x = pos(dx) + overscan_offset_x, y = pos(dy) + overscan_offset_y;
  if (outside(x, y) || outside(x + w - 1, y + h - 1)) return;
  touched(x, y, x + w, y + h);
  const int pb = gr_draw->pixel_bytes;
  if (rotation == 0) {
    const unsigned char* s = source->data + size_t(sy) * source->row_bytes + size_t(sx) * pb;
    unsigned char* d = gr_draw->data + size_t(y) * gr_draw->row_bytes + size_t(x) * pb;
    for (int j = 0; j < h; ++j, s += source->row_bytes, d += gr_draw->row_bytes) std::memcpy(d, s, size_t(w) * pb);
    return;
  }
  int rp = row_pixels();
  ptrdiff_t row = pixel_at(gr_draw, x, y, rp);
  if (row < 0) return;
  const uint32_t* src = reinterpret_cast<const uint32_t*>(source->data) + (pos(sy) * source->row_bytes) / 4 + sx;
  int src_rp = source->row_bytes / source->pixel_bytes;
  ptrdiff_t step_x = incr_x(rp), step_y = incr_y(rp);
  uint32_t* px = target_pixels();
  for (int j = 0; j < h; ++j, src += src_rp, row += step_y) {
    ptrdiff_t i = row;
    for (int k = 0; k < w; ++k, i += step_x) px[i] = src[k];
  }
}

void gr_text(const gr_font_info* f, int x, int y, const char* s, unsigned char bold) {
  if (!f || !f->texture || (gr_current & alpha_mask) == 0) return;
  const gr_surface* tex = f->texture;
  if (tex->pixel_bytes != 1) {
    std::puts("gr_text: font has wrong format");
    return;
  }
  if (!ready() || !s) return;
  const int cw = f->char_width, ch = f->char_height;
  bool use_bold = bold && tex->height != ch;
  if (cw <= 0 || ch <= 0 || pos(cw) * kCells > tex->width || pos(ch) * (use_bold ? 2 : 1) > tex->height) return;
  pos px = pos(x) + overscan_offset_x, py = pos(y) + overscan_offset_y;
  int rp = row_pixels();
  const pos first = px;
  for (auto* p = reinterpret_cast<const unsigned char*>(s); *p; ++p, px += cw) {
    // A character that does not fit entirely ends the line.
    if (outside(px, py) || outside(px + cw - 1, py + ch - 1)) break;
    int c = (*p < kFirstCode || *p > kLastDrawn) ? '?' : *p;
    const unsigned char* glyph = tex->data + size_t(c - kFirstCode) * cw;
    if (use_bold) glyph += size_t(ch) * tex->row_bytes;
    ptrdiff_t at = pixel_at(gr_draw, px, py, rp);
    if (at < 0) break;
    text_blend(glyph, tex->row_bytes, at, rp, cw, ch);
  }
  if (px > first) touched(first, py, px, py + ch);
}

void gr_texticon(int x, int y, const gr_surface* icon) {
  if (!icon) return;
  if (icon->pixel_bytes != 1) {
    std::puts("gr_texticon: source has wrong format");
    return;
  }
  if (!ready() || !icon->data) return;
  pos px = pos(x) + overscan_offset_x, py = pos(y) + overscan_offset_y;
  if (outside(px, py) || outside(px + icon->width - 1, py + icon->height - 1)) return;
  int rp = row_pixels();
  ptrdiff_t at = pixel_at(gr_draw, px, py, rp);
  if (at < 0) return;
  touched(px, py, px + icon->width, py + icon->height);
  text_blend(icon->data, icon->row_bytes, at, rp, icon->width, icon->height);
}

int gr_measure(const gr_font_info* f, const char* s) {
  if (!f || !s) return 0;
  return f->char_width * int(std::strlen(s));
}

gr_font_info* gr_sys_font() { return gr_font; }

void gr_font_size(const gr_font_info* f, int* x, int* y) {
  if (x) *x = f ? f->char_width : 0;
  if (y) *y = f ? f->char_height : 0;
}

int gr_fb_width() {
  if (!gr_draw) return 0;
  return odd_rotation() ? gr_draw->height - 2 * overscan_offset_y : gr_draw->width - 2 * overscan_offset_x;
}

int gr_fb_height() {
  if (!gr_draw) return 0;
  return odd_rotation() ? gr_draw->width - 2 * overscan_offset_x : gr_draw->height - 2 * overscan_offset_y;
}

unsigned int gr_get_width(const gr_surface* s) { return s ? unsigned(s->width) : 0; }
unsigned int gr_get_height(const gr_surface* s) { return s ? unsigned(s->height) : 0; }

void gr_rotate(int r) { rotation = r; }

void gr_set_overscan(int offset_x, int offset_y) {
  overscan_offset_x = offset_x;
  overscan_offset_y = offset_y;
}

void gr_flip() {}
void gr_fb_blank(bool) {}
