#include "text/graphics.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/sys_path.h"
#include "text/font_builtin.h"
#include "text/label.h"
#include "text/resources.h"

namespace {

constexpr char kFontPath[] = "/usr/share/zirurez/res/font/18x32.png";
constexpr int kFirstCode = 0x20;
constexpr int kLastDrawn = 0x7E;
constexpr int kCells = 96;

using pos = long long;  // positions with offsets added cannot overflow

bool odd(const gr_view& v) { return (v.rotation & 1) != 0; }

bool valid_rotation(const gr_view& v) {
  if (v.rotation >= 0 && v.rotation <= 3) return true;
  std::printf("invalid rotation %d", v.rotation);
  return false;
}

// Whether logical (x, y) lies outside the frame turned by the view.
bool outside(const zr::frame& f, const gr_view& v, pos x, pos y) {
  const pos w = odd(v) ? f.height : f.width;
  const pos h = odd(v) ? f.width : f.height;
  return x < 0 || x >= w || y < 0 || y >= h;
}

// Where a logical block of w x h at (x, y) lands on the frame, and how a
// source laid out in logical rows `row` elements apart is walked along the
// frame's rows: the element for the area's top left, one step right, one down.
struct placed {
  zr::rect area;
  std::ptrdiff_t origin, step_x, step_y;
};

placed place(const zr::frame& f, const gr_view& v, pos x, pos y, pos w, pos h, std::ptrdiff_t row) {
  const pos W = f.width, H = f.height;
  switch (v.rotation) {
    case 1: return {zr::rect_at(W - y - h, x, h, w), std::ptrdiff_t(h - 1) * row, -row, 1};
    case 2: return {zr::rect_at(W - x - w, H - y - h, w, h), std::ptrdiff_t(h - 1) * row + std::ptrdiff_t(w - 1), -1, -row};
    case 3: return {zr::rect_at(y, H - x - w, h, w), std::ptrdiff_t(w - 1), row, -1};
    default: return {zr::rect_at(x, y, w, h), 0, 1, row};
  }
}

// A font of the runs built into the program.
gr_font_info* builtin_font() {
  auto* f = static_cast<gr_font_info*>(std::calloc(1, sizeof(gr_font_info)));
  auto* tex = static_cast<gr_surface*>(std::calloc(1, sizeof(gr_surface)));
  size_t size = size_t(font.width) * font.height;
  auto* data = static_cast<unsigned char*>(std::calloc(size, 1));
  if (!f || !tex || !data) {
    std::free(f);
    std::free(tex);
    std::free(data);
    return nullptr;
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
  return f;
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

gr_font_info* gr_load_system_font() {
  gr_font_info* f = nullptr;
  int r = gr_init_font(zr::sys_path(kFontPath).c_str(), &f);
  if (r == 0) return f;
  std::printf("failed to read font: res=%d (%s)\n", r, res_result_text(r));
  return builtin_font();
}

void gr_free_font(gr_font_info* f) {
  if (!f) return;
  res_free_surface(f->texture);
  std::free(f);
}

int gr_measure(const gr_font_info* f, const char* s) {
  if (!f || !s) return 0;
  return f->char_width * int(std::strlen(s));
}

void gr_font_size(const gr_font_info* f, int* x, int* y) {
  if (x) *x = f ? f->char_width : 0;
  if (y) *y = f ? f->char_height : 0;
}

unsigned int gr_get_width(const gr_surface* s) { return s ? unsigned(s->width) : 0; }
unsigned int gr_get_height(const gr_surface* s) { return s ? unsigned(s->height) : 0; }

namespace zr::gr {

int width(const painter& p, const gr_view& v) {
  const frame& f = p.target();
  return odd(v) ? f.height - 2 * v.offset_y : f.width - 2 * v.offset_x;
}

int height(const painter& p, const gr_view& v) {
  const frame& f = p.target();
  return odd(v) ? f.width - 2 * v.offset_x : f.height - 2 * v.offset_y;
}

void fill(painter& p, const gr_view& v, uint32_t colour, int x1, int y1, int x2, int y2) {
  const frame& f = p.target();
  if (!f.usable()) return;
  pos l = pos(x1) + v.offset_x, t = pos(y1) + v.offset_y;
  pos r = pos(x2) + v.offset_x, b = pos(y2) + v.offset_y;
  if (outside(f, v, l, t) || outside(f, v, r - 1, b - 1)) return;
  if ((colour >> 24) == 0 || !valid_rotation(v)) return;
  p.blend_fill(place(f, v, l, t, r - l, b - t, 0).area, colour);
}

void blit(painter& p, const gr_view& v, const gr_surface* source, int sx, int sy, int w, int h, int dx, int dy) {
  if (!source) return;
  if (source->pixel_bytes != 4) {
    std::puts("gr_blit: source has wrong format");
    return;
  }
  const frame& f = p.target();
  if (!f.usable()) return;
  // The block must lie inside the source too, or the copy reads past its end.
  if (w <= 0 || h <= 0 || sx < 0 || sy < 0 || pos(sx) + w > source->width || pos(sy) + h > source->height ||
      !source->data)
    return;
  pos x = pos(dx) + v.offset_x, y = pos(dy) + v.offset_y;
  if (outside(f, v, x, y) || outside(f, v, x + w - 1, y + h - 1) || !valid_rotation(v)) return;
  const std::ptrdiff_t row = source->row_bytes / 4;
  const placed at = place(f, v, x, y, w, h, row);
  const auto* first = reinterpret_cast<const uint32_t*>(source->data) + sy * row + sx;
  p.copy(at.area, first + at.origin, at.step_x, at.step_y);
}

namespace {

// Draws a coverage mask of w x h with its logical top left at (x, y), which
// the caller has found inside.
void mask(painter& p, const gr_view& v, uint32_t colour, pos x, pos y, const unsigned char* data, int row_bytes,
          int w, int h) {
  const placed at = place(p.target(), v, x, y, w, h, row_bytes);
  p.blend_mask(at.area, data + at.origin, at.step_x, at.step_y, colour);
}

// The font's strip when it can be drawn from, with whether its bold row is
// used; null after saying why when it cannot.
const gr_surface* strip_of(const gr_font_info* font, bool bold, bool& use_bold) {
  if (!font || !font->texture) return nullptr;
  const gr_surface* tex = font->texture;
  if (tex->pixel_bytes != 1) {
    std::puts("gr_text: font has wrong format");
    return nullptr;
  }
  const int cw = font->char_width, ch = font->char_height;
  use_bold = bold && tex->height != ch;
  if (cw <= 0 || ch <= 0 || pos(cw) * kCells > tex->width || pos(ch) * (use_bold ? 2 : 1) > tex->height)
    return nullptr;
  return tex;
}

// The glyph of `code` in a strip of `cw` x `ch` cells.
const unsigned char* ascii_glyph(const unsigned char* strip, int row_bytes, int cw, int ch, int code, bool bold) {
  if (code < kFirstCode || code > kLastDrawn) code = '?';
  const unsigned char* glyph = strip + size_t(code - kFirstCode) * cw;
  return bold ? glyph + size_t(ch) * row_bytes : glyph;
}

// Whether a block of w x h at (x, y) lies whole on the frame.
bool fits(const frame& f, const gr_view& v, pos x, pos y, pos w, pos h) {
  return !outside(f, v, x, y) && !outside(f, v, x + w - 1, y + h - 1) && valid_rotation(v);
}

}  // namespace

void text(painter& p, const gr_view& v, uint32_t colour, const gr_font_info* font, int x, int y, const char* s,
          bool bold) {
  if ((colour >> 24) == 0) return;
  bool use_bold = false;
  const gr_surface* tex = strip_of(font, bold, use_bold);
  const frame& f = p.target();
  if (!tex || !f.usable() || !s) return;
  // Held apart from the records: a pixel written may, for the compiler, be
  // one of their fields.
  const int cw = font->char_width, ch = font->char_height, row_bytes = tex->row_bytes;
  const unsigned char* strip = tex->data;
  pos px = pos(x) + v.offset_x, py = pos(y) + v.offset_y;
  for (auto* c = reinterpret_cast<const unsigned char*>(s); *c; ++c, px += cw) {
    // A character that does not fit entirely ends the line.
    if (!fits(f, v, px, py, cw, ch)) break;
    mask(p, v, colour, px, py, ascii_glyph(strip, row_bytes, cw, ch, *c, use_bold), row_bytes, cw, ch);
  }
}

void label(painter& p, const gr_view& v, uint32_t colour, const gr_font_info* font, zr::glyph_sources& glyphs,
           int x, int y, std::string_view s, bool bold) {
  if ((colour >> 24) == 0) return;
  bool use_bold = false;
  const gr_surface* tex = strip_of(font, bold, use_bold);
  const frame& f = p.target();
  if (!tex || !f.usable()) return;
  const int cw = font->char_width, ch = font->char_height, row_bytes = tex->row_bytes;
  const unsigned char* strip = tex->data;
  pos px = pos(x) + v.offset_x, py = pos(y) + v.offset_y;
  zr::label_reader reader(s, glyphs);
  for (zr::label_char c{}; reader.next(c); px += pos(cw) * c.cells) {
    const int w = cw * c.cells;
    if (!fits(f, v, px, py, w, ch)) break;
    if (c.code < 0x80) {
      mask(p, v, colour, px, py, ascii_glyph(strip, row_bytes, cw, ch, int(c.code), use_bold), row_bytes, cw, ch);
    } else if (const auto g = glyphs.find(c.code, use_bold); g && g->ink_width > 0) {
      mask(p, v, colour, px + g->ink_x, py + g->ink_y, g->coverage + std::size_t(g->ink_y) * w + g->ink_x, w,
           g->ink_width, g->ink_height);
    }
  }
}

void texticon(painter& p, const gr_view& v, uint32_t colour, int x, int y, const gr_surface* icon) {
  if (!icon) return;
  if (icon->pixel_bytes != 1) {
    std::puts("gr_texticon: source has wrong format");
    return;
  }
  const frame& f = p.target();
  if (!f.usable() || !icon->data) return;
  pos px = pos(x) + v.offset_x, py = pos(y) + v.offset_y;
  if (outside(f, v, px, py) || outside(f, v, px + icon->width - 1, py + icon->height - 1) || !valid_rotation(v))
    return;
  mask(p, v, colour, px, py, icon->data, icon->row_bytes, icon->width, icon->height);
}

}  // namespace zr::gr
