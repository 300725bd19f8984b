// The frame record of the screen (display/screen.h), and the fbdev helpers
// that share its shape.
//
// `buffer` is the scan-out memory of the DRM frame buffer: on the board a
// pixel is visible as soon as it is written; a device that keeps a copy of
// its own (virtio-gpu) shows it once the screen is presented. Rows are
// `fix.line_length` bytes apart, which always equals `width` * 4, so drawing
// code may step rows by `width`.
#pragma once

#include <linux/fb.h>

#include <cstdint>

struct fb_info {
  int32_t fd;                  // fbdev descriptor; 0 = none (the DRM path never sets it)
  uint32_t* buffer;            // first pixel of the visible frame; borrowed from DRM
  int32_t width;               // pixels per row, also the row step in pixels
  int32_t height;              // rows
  fb_var_screeninfo var;       // xres, yres, yoffset, bits_per_pixel used
  fb_fix_screeninfo fix;       // line_length used
  int32_t stride;              // = width
  int32_t pixel_bytes;         // size of a converted image pixel (3 after fb_init)
  int32_t displayed;           // half of a double-height fbdev buffer last panned to
};

// Brings the DRM output up with one 32-bit buffer and fills the record.
// 0, or -1 (record untouched) when the display cannot be brought up.
int fb_init(fb_info* fb);
// Tears the DRM output down; `fb` may be null.
void fb_release(fb_info* fb);

// fbdev back end helpers, unused by the DRM path.
int set_displayed_framebuffer(fb_info* fb, unsigned index);
int openFB(const char* path);
void closeFB(int fd);
// These three end the process with status 1 when the request fails.
void getVarScreenInfo(int fd, fb_var_screeninfo* var);
void setVarScreenInfo(int fd, fb_var_screeninfo* var);
void getFixScreenInfo(int fd, fb_fix_screeninfo* fix);
