// The frame record over the DRM output.
#include "display/fb_display.h"

#include <cstdio>

#include "display/drm_display.h"

int fb_init(fb_info* fb) {
  if (!fb) return -1;
  // Only a request: the DRM side picks the real size from the mode.
  int w = 800, h = 600;
  if (drm_init(1, 32, w, h) != 0) return -1;
  getdrmdispinfo(&w, &h);
  fb->buffer = static_cast<uint32_t*>(getdrmdispbuff());
  fb->width = w;
  fb->height = h;
  fb->var.xres = static_cast<uint32_t>(w);
  fb->var.yres = static_cast<uint32_t>(h);
  fb->pixel_bytes = 3;
  fb->stride = w;
  fb->fix.line_length = static_cast<uint32_t>(w) * 4;
  fb->var.bits_per_pixel = 32;
  setdrmdisp(getdrmdisp());
  return 0;
}

void fb_release(fb_info* fb) {
  std::printf("release fb %x \n", static_cast<unsigned>(reinterpret_cast<uintptr_t>(fb)));
  if (!fb) return;
  drm_deinit();
  // The pixels were a device mapping and went with the device.
  fb->buffer = nullptr;
}
