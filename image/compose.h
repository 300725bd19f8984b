// Painting pictures and colours into the frame, and presenting it.
//
// The record operations clip to the frame: what lies outside it is not drawn,
// and an empty record draws nothing. drawpngrect and drawjpgrect work on raw
// rows and trust their caller. Every operation adds what it wrote to the
// frame's damage (display/frame_damage.h), which displayframe presents.
#pragma once

#include <cstdint>

#include "base/rect.h"
#include "image/bitmap.h"

// Copies a converted picture with its top left at the frame's, opaque: any
// alpha plane the record keeps is not used, and of a cropped picture only
// what it keeps is copied (load_fullscreen_image keeps a picture whole).
void drawfullscreen(bmap* bm);
// Draws at (pos_x, pos_y): blended with the record's alpha plane when it has
// one, whether its pixels are R, G, B or converted display words (both blend
// to the same bytes), and copied when it has none.
void drawrect(bmap* bm);
// drawfullscreen and drawrect limited to the frame rectangle `area`: the part
// of the record that falls there, at the record's own place, with the same
// arithmetic (so the same bytes) as the whole-record call.
void drawfullscreen_area(bmap* bm, const zr::rect& area);
void drawrect_area(bmap* bm, const zr::rect& area);
// The frame rectangle a record at its place can change: the rectangle it
// keeps, which for a loaded picture with alpha is the bounds of its pixels
// that are not fully transparent; empty when it is not loaded or wholly
// transparent.
zr::rect covered_area(const bmap* bm);
// As drawrect with the picture's top left at (x, y), what it keeps at
// (x + crop_x, y + crop_y); the record's position is neither used nor changed.
void drawrect_gamelist(bmap* bm, int x, int y);
// Blends rows of R, G, B pixels (source and alpha rows `cols` long) into frame
// rows `stride` pixels apart, starting `xoffset` bytes into `dst`.
void drawpngrect(uint32_t* dst, const unsigned char* rgb, int rows, int cols, int stride,
                 int xoffset, const unsigned char* alpha);
// Copies rows of 4-byte pixels likewise.
void drawjpgrect(uint32_t* dst, const unsigned char* src, int rows, int cols, int stride,
                 int xoffset);
// Fills the whole frame with a 0xAARRGGBB word.
void drawcolor(uint32_t color);
void displayframe();
// Loads a picture, shows it full screen, presents it and releases it again.
void preshowpage(const char* path);
