/*
 * A C-style drawing facade over one global screen: bitmap, colour and raw-row calls fetch the
 * screen's frame at each call through screen_painter, so their damage is recorded, while the gr_
 * and text calls keep their state in g_text and draw into either the screen or a caller's buffer
 * chosen by gr_init. init_text runs gr_init on the screen's record and adds the font metrics that
 * the text calls need; until gr_init runs, text drawing targets an empty frame and changes
 * nothing.
 */
#include "facade/drawing.h"

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "base/sys_path.h"
#include "image/blend.h"

zr::screen g_screen;
// An alias of the screen's record, so getframe callers and the damage code see the same fields
// screen_up fills.
fb_info& g_fb = g_screen.fb;

namespace {

// What the surface engine calls draw with.
struct text_target {
  bool described = false;             // gr_init ran since the last gr_exit
  std::optional<zr::frame> own;       // a caller's buffer; none = the screen
  gr_font_info* font = nullptr;       // the system font
  uint32_t colour = 0xFFFFFFFF;       // kept across gr_init: pages set it before they draw
  // Rotation is reset by each gr_init; the overscan offsets are kept until gr_set_overscan changes
  // them.
  gr_view view;
  bool text_on = false;               // init_text ran since the last deinit_text
  int char_width = 0, char_height = 0;
  zr::glyph_sources glyphs;           // beyond ASCII, for the system font's cells
};

text_target g_text;

// Before gr_init, a painter over an empty frame; then the caller's buffer when gr_init got one, or
// the screen's frame as it is at this call.
zr::painter text_painter() {
  if (!g_text.described) return zr::painter(zr::frame{});
  return g_text.own ? zr::painter(*g_text.own) : screen_painter();
}

zr::rect whole_frame() { return {0, 0, g_fb.width, g_fb.height}; }

// Where rows written through a raw pointer lie in the frame: the whole frame
// when their shape is not the frame's, nothing when they are not in it.
void rows_written(const void* first, int rows, int cols, int stride) {
  // Rows not starting inside the mapped frame, such as a caller's own buffer, add nothing. stride
  // is in pixels: with 800-pixel rows a pointer 16040 bytes in gives row 5 and column 10, clipped
  // to the frame.
  const zr::frame f = zr::screen_frame(g_screen);
  if (!f.usable() || rows <= 0 || cols <= 0) return;
  const auto* base = reinterpret_cast<const unsigned char*>(f.pixels);
  const auto* at = static_cast<const unsigned char*>(first);
  const std::size_t row_bytes = static_cast<std::size_t>(f.row_pixels) * 4;
  if (at < base || at >= base + row_bytes * static_cast<std::size_t>(f.height)) return;
  if (stride != f.row_pixels) return f.damage->add(f.whole());
  const std::size_t offset = static_cast<std::size_t>(at - base);
  f.damage->add(zr::intersect(zr::rect_at(static_cast<long long>(offset % row_bytes / 4),
                                          static_cast<long long>(offset / row_bytes), cols, rows),
                              f.whole()));
}

// Resolved through sys_path when gr_init loads the font.
constexpr char kGlyphFile[] = "/usr/share/zirurez/res/font/wide.glyphs";

}  // namespace

zr::painter screen_painter() { return zr::painter(zr::screen_frame(g_screen)); }

// Font, glyphs and cell size go to the context only after init_text; before that it draws without
// them.
zr::draw_context screen_context() {
  // Undescribed, the target has no size: text centres as on an empty frame.
  const gr_view view = g_text.described ? g_text.view : gr_view{};
  if (!g_text.text_on) return zr::draw_context(text_painter(), view);
  return zr::draw_context(text_painter(), view,
                          {g_text.font, &g_text.glyphs, g_text.char_width, g_text.char_height});
}

int initfb() { return zr::screen_up(g_screen); }

fb_info* getframe() { return &g_fb; }

void deinitfb() { zr::screen_down(g_screen); }

void fb_flush(fb_info*) { zr::screen_present(g_screen); }

void displayframe() { zr::screen_present(g_screen); }

void drawfullscreen(bmap* bm) {
  if (bm) screen_painter().draw_fullscreen(*bm, whole_frame());
}

void drawfullscreen_area(bmap* bm, const zr::rect& area) {
  if (bm) screen_painter().draw_fullscreen(*bm, area);
}

void drawrect(bmap* bm) {
  if (bm) screen_painter().draw(*bm, bm->pos_x, bm->pos_y, whole_frame());
}

void drawrect_area(bmap* bm, const zr::rect& area) {
  if (bm) screen_painter().draw(*bm, bm->pos_x, bm->pos_y, area);
}

// The crop offset is added in long long so a large position plus crop cannot overflow int.
void drawrect_gamelist(bmap* bm, int x, int y) {
  if (bm)
    screen_painter().draw(*bm, static_cast<long long>(x) + bm->crop_x, static_cast<long long>(y) + bm->crop_y,
                          whole_frame());
}

// An empty rectangle when the bitmap has no pixels or no size.
zr::rect covered_area(const bmap* bm) {
  if (!bm || !bm->fb_data || bm->width <= 0 || bm->height <= 0) return {};
  return zr::rect_at(bm->pos_x, bm->pos_y, bm->width, bm->height);
}

// xoffset is added in bytes to dst; rgb holds 3 bytes and alpha 1 byte per pixel, packed cols
// wide, while destination rows are stride pixels apart. Damage is noted before the rows are
// written.
void drawpngrect(uint32_t* dst, const unsigned char* rgb, int rows, int cols, int stride, int xoffset,
                 const unsigned char* alpha) {
  auto* row = reinterpret_cast<unsigned char*>(dst) + xoffset;
  rows_written(row, rows, cols, stride);
  for (int r = 0; r < rows; ++r) {
    zr::blend_row(reinterpret_cast<uint32_t*>(row), rgb, alpha, cols);
    rgb += static_cast<std::size_t>(cols) * 3;
    alpha += cols;
    row += static_cast<std::size_t>(stride) * 4;
  }
}

// The source is packed 4 bytes per pixel, cols wide, copied as is into rows stride pixels apart.
void drawjpgrect(uint32_t* dst, const unsigned char* src, int rows, int cols, int stride, int xoffset) {
  auto* row = reinterpret_cast<unsigned char*>(dst) + xoffset;
  rows_written(row, rows, cols, stride);
  const std::size_t bytes = static_cast<std::size_t>(cols) * 4;
  for (int r = 0; r < rows; ++r) {
    std::memcpy(row, src, bytes);
    src += bytes;
    row += static_cast<std::size_t>(stride) * 4;
  }
}

void drawcolor(uint32_t color) { screen_painter().fill(whole_frame(), color); }

// The image is unloaded even when loading failed; nothing is drawn or presented then.
void preshowpage(const char* path) {
  bmap page{};
  if (load_fullscreen_image(path, &page) == 0) {
    drawfullscreen(&page);
    displayframe();
  }
  unload_image(&page);
}

// Each call frees the previous font and loads the system font again; the colour survives. A pixels
// pointer equal to the screen's buffer makes the screen the target; any other becomes a frame with
// no damage record.
int gr_init(int width, int height, int row_bytes, int bits_per_pixel, void* pixels) {
  gr_free_font(g_text.font);
  g_text.font = gr_load_system_font();
  g_text.glyphs = g_text.font ? zr::glyph_sources(g_text.font->char_width, g_text.font->char_height,
                                                   zr::sys_path(kGlyphFile))
                              : zr::glyph_sources();
  g_text.described = true;
  g_text.view.rotation = 0;
  // Only printed: the call still goes on and returns 0.
  if (bits_per_pixel / 8 != 4) std::puts("gr_init: Only 4-byte pixel formats supported");
  if (pixels == g_fb.buffer) {
    g_text.own.reset();
    return 0;
  }
  // Every drawing path writes whole 32-bit words, so a target of another
  // shape gets no rows and draws nothing rather than past its end.
  const bool words = bits_per_pixel / 8 == 4 && row_bytes % 4 == 0;
  g_text.own = zr::frame{static_cast<uint32_t*>(pixels), width, height, words ? row_bytes / 4 : 0, nullptr};
  return 0;
}

// Colour and view are kept; text drawing falls back to the empty frame until gr_init runs again.
void gr_exit() {
  gr_free_font(g_text.font);
  g_text.font = nullptr;
  g_text.glyphs = {};
  g_text.described = false;
  g_text.own.reset();
}

void gr_color(int r, int g, int b, int a) { g_text.colour = zr::argb(r, g, b, a); }

uint32_t gr_current_color() { return g_text.colour; }

// Uses the colour set last, which may come from before the latest gr_init.
void gr_clear() { screen_context().clear(g_text.colour); }

void gr_fill(int x1, int y1, int x2, int y2) { screen_context().fill(x1, y1, x2, y2, g_text.colour); }

void gr_blit(const gr_surface* source, int sx, int sy, int w, int h, int dx, int dy) {
  zr::painter p = text_painter();
  zr::gr::blit(p, g_text.view, source, sx, sy, w, h, dx, dy);
}

void gr_text(const gr_font_info* font, int x, int y, const char* s, unsigned char bold) {
  zr::painter p = text_painter();
  zr::gr::text(p, g_text.view, g_text.colour, font, x, y, s, bold != 0);
}

void gr_texticon(int x, int y, const gr_surface* icon) {
  zr::painter p = text_painter();
  zr::gr::texticon(p, g_text.view, g_text.colour, x, y, icon);
}

gr_font_info* gr_sys_font() { return g_text.font; }

const zr::glyph_sources& gr_sys_glyphs() { return g_text.glyphs; }

// Zero before gr_init, since the view is then empty.
int gr_fb_width() { return screen_context().width(); }

int gr_fb_height() { return screen_context().height(); }

void gr_rotate(int rotation) { g_text.view.rotation = rotation; }

void gr_set_overscan(int offset_x, int offset_y) {
  g_text.view.offset_x = offset_x;
  g_text.view.offset_y = offset_y;
}

void gr_flip() {}
void gr_fb_blank(bool) {}

// Passing the screen's own record makes the target the screen, because its buffer is the one
// gr_init compares with; the cell size comes from the font just loaded.
int init_text(fb_info* fb) {
  if (!fb) return -1;
  // The screen's record is the screen, up or down, whatever its buffer is now.
  gr_init(int(fb->var.xres), int(fb->var.yres), int(fb->fix.line_length), int(fb->var.bits_per_pixel),
          fb->buffer);
  gr_font_size(g_text.font, &g_text.char_width, &g_text.char_height);
  g_text.text_on = true;
  return 0;
}

void deinit_text() {
  gr_exit();
  g_text.text_on = false;
}

int draw_text(const char* text, int x, int y, unsigned char bold) {
  return screen_context().text(text, x, y, bold != 0, g_text.colour);
}

int text_out(const char* text, int x, int y, int box_width, int box_height, unsigned char bold) {
  return screen_context().text_in_box(text, x, y, box_width, box_height, bold != 0, g_text.colour);
}

// Leaves opaque black as the current colour for later drawing.
void clear_screen() {
  gr_color(0, 0, 0, 255);
  gr_clear();
}

int draw_label(const char* label, int x, int y, unsigned char bold) {
  return screen_context().label(label, x, y, bold != 0, g_text.colour);
}
