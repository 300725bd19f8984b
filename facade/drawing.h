// The launcher's drawing calls by their long-standing names, over one default
// screen and the painters bound to it. Pages and programs draw through these;
// code that draws into a frame of its own makes a zr::painter for it and
// calls the surface engine (text/graphics.h) with it.
//
// Pictures and colours go to the screen's frame. Text, fills and masks go to
// the text target: the screen once init_text or gr_init has described it (the
// screen's frame at the time of each call, so nothing is bound again after a
// game had the display), or a buffer of the caller's that gr_init described.
// Nothing draws while the screen is down.
#pragma once

#include <cstdint>

#include "base/rect.h"
#include "display/screen.h"
#include "image/bitmap.h"
#include "image/painter.h"
#include "text/draw_context.h"
#include "text/graphics.h"

// The default screen and its frame record.
extern zr::screen g_screen;
extern fb_info& g_fb;

// A painter on the screen's frame as it is now.
zr::painter screen_painter();
// Fills and text on the text target as it is now, with its placement and the
// system font (text draws nothing while text is off). The calls below with a
// current colour draw through it; the launcher's own screens pass the colour.
zr::draw_context screen_context();

// --- The frame record ---
// Brings the screen up unless it already is: 0, or -1 after "fb_init failed.".
int initfb();
fb_info* getframe();
// Releases the screen and clears the whole record.
void deinitfb();
// Presents the screen: a device that keeps its own copy is told what was drawn.
void fb_flush(fb_info* fb);
void displayframe();

// --- Pictures and colours ---
// Copies a converted picture with its top left at the frame's, opaque: any
// alpha plane the record keeps is not used, and of a cropped picture only
// what it keeps is copied (load_fullscreen_image keeps a picture whole).
void drawfullscreen(bmap* bm);
// Draws at (pos_x, pos_y): blended with the record's alpha plane when it has
// one, copied when it has none.
void drawrect(bmap* bm);
// drawfullscreen and drawrect limited to the frame rectangle `area`, with the
// same bytes as the whole-record call.
void drawfullscreen_area(bmap* bm, const zr::rect& area);
void drawrect_area(bmap* bm, const zr::rect& area);
// The frame rectangle a record at its place can change: the rectangle it
// keeps, which for a loaded picture with alpha is the bounds of its pixels
// that are not fully transparent; empty when it is not loaded.
zr::rect covered_area(const bmap* bm);
// As drawrect with the picture's top left at (x, y), what it keeps at
// (x + crop_x, y + crop_y); the record's position is neither used nor changed.
void drawrect_gamelist(bmap* bm, int x, int y);
// Blends rows of R, G, B pixels (source and alpha rows `cols` long) into frame
// rows `stride` pixels apart, starting `xoffset` bytes into `dst`. Raw rows:
// the caller vouches for them.
void drawpngrect(uint32_t* dst, const unsigned char* rgb, int rows, int cols, int stride, int xoffset,
                 const unsigned char* alpha);
// Copies rows of 4-byte pixels likewise.
void drawjpgrect(uint32_t* dst, const unsigned char* src, int rows, int cols, int stride, int xoffset);
// Fills the whole frame with a 0xAARRGGBB word.
void drawcolor(uint32_t color);
// Loads a picture, shows it full screen, presents it and releases it again.
void preshowpage(const char* path);

// --- The surface engine on the text target, with a current colour ---
// Describes the text target (pixels stay the caller's; the screen's buffer
// means the screen) and loads the system font; the rotation returns to 0.
int gr_init(int width, int height, int row_bytes, int bits_per_pixel, void* pixels);
// Forgets the target and frees the font: drawing stops until gr_init.
void gr_exit();
void gr_color(int r, int g, int b, int a);
// The current colour, 0xAARRGGBB.
uint32_t gr_current_color();
void gr_clear();
void gr_fill(int x1, int y1, int x2, int y2);
void gr_blit(const gr_surface* source, int sx, int sy, int w, int h, int dx, int dy);
void gr_text(const gr_font_info* font, int x, int y, const char* s, unsigned char bold);
void gr_texticon(int x, int y, const gr_surface* icon);
gr_font_info* gr_sys_font();
// Where the system font's characters beyond ASCII come from, to measure labels by.
const zr::glyph_sources& gr_sys_glyphs();
int gr_fb_width();
int gr_fb_height();
void gr_rotate(int rotation);
void gr_set_overscan(int offset_x, int offset_y);
void gr_flip();
void gr_fb_blank(bool blank);

// --- Text output ---
// Makes `fb` the text target (the screen for the screen's record) and loads
// the system font. 0; -1 for a null record (text then stays off).
int init_text(fb_info* fb);
// Text draws nothing until init_text runs again.
void deinit_text();
// Draws `text` with its top-left at (x, y), a negative coordinate centring it
// on the screen. Returns the top of the next line, or 0 when text is off.
int draw_text(const char* text, int x, int y, unsigned char bold);
// Draws `text` centred in the box at (x, y) of the given size. Returns as draw_text.
int text_out(const char* text, int x, int y, int box_width, int box_height, unsigned char bold);
// Fills the text target with opaque black; the current colour stays opaque black.
void clear_screen();

// --- Labels: names and lines read from files, in UTF-8 ---
// As draw_text, each character taking its cells (text/label.h): letters
// beyond ASCII from the built-in glyphs or the glyph file, "?" where none
// has them. Fixed texts keep draw_text and its byte rule.
int draw_label(const char* label, int x, int y, unsigned char bold);
