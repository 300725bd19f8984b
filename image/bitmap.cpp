#include "image/bitmap.h"

#include <cstdio>
#include <cstdlib>

#include "base/log_text.h"
#include "display/fb_display.h"
#include "image/convert.h"
#include "image/image_limits.h"
#include "image/jpeg.h"
#include "image/png.h"

namespace {

using load_fn = int (*)(const char*, unsigned char*, unsigned char**, int, int);

int loadimage(const char* path, bmap* bm) {
  int width = 0;
  int height = 0;
  load_fn load = nullptr;
  if (fh_png_id(path) && fh_png_getsize(path, &width, &height) == 0) {
    load = fh_png_load;
  } else if (fh_jpeg_id(path) && fh_jpeg_getsize(path, &width, &height) == 0) {
    load = fh_jpeg_load;
  } else {
    std::fprintf(stderr, "%s: Unable to access file or file format unknown.\n", zr::log_text(path).c_str());
    return 1;
  }

  // Room for the converted pixels too, so a size that passes here cannot
  // overflow in the conversion either.
  const std::size_t bytes = zr::image_bytes(width, height, 4);
  auto* rgb = bytes ? static_cast<unsigned char*>(std::malloc(bytes / 4 * 3)) : nullptr;
  if (!rgb) {
    std::fprintf(stderr, "%s: Out of memory.\n", zr::log_text(path).c_str());
    return -1;
  }
  unsigned char* alpha = nullptr;
  if (load(path, rgb, &alpha, width, height) != 0) {
    std::fprintf(stderr, "%s: Image data is corrupt?\n", zr::log_text(path).c_str());
    std::free(rgb);
    return -1;
  }
  bm->width = width;
  bm->height = height;
  bm->rgb_data = rgb;
  bm->alpha_data = alpha;
  bm->reserved = 0;
  return 0;
}

}  // namespace

int load_image(const char* path, bmap* bm, int x, int y, unsigned char convert) {
  if (bm->fb_data) return 0;
  const bmap before = *bm;
  if (!bm->rgb_data) {
    if (int rc = loadimage(path, bm)) {
      std::fprintf(stderr, "load_image [%s] failed\n", zr::log_text(path).c_str());
      return rc;
    }
  }
  if (convert) {
    const unsigned long count = static_cast<unsigned long>(bm->width) * bm->height;
    unsigned char* pixels =
        convertRGB2FB(bm->rgb_data, count, g_fb.var.bits_per_pixel, &g_fb.pixel_bytes);
    if (!pixels) {
      // Not loaded, and the decoded picture goes with the failed attempt.
      std::fprintf(stderr, "%s: Out of memory.\n", zr::log_text(path).c_str());
      std::fprintf(stderr, "load_image [%s] failed\n", zr::log_text(path).c_str());
      if (bm->rgb_data != before.rgb_data) {
        std::free(bm->rgb_data);
        std::free(bm->alpha_data);
        *bm = before;
      }
      return -1;
    }
    std::free(bm->rgb_data);
    bm->rgb_data = nullptr;
    bm->fb_data = pixels;
  } else {
    bm->fb_data = bm->rgb_data;
  }
  bm->pos_x = x;
  bm->pos_y = y;
  return 0;
}

void unload_image(bmap* bm) {
  std::free(bm->fb_data);
  std::free(bm->alpha_data);
  bm->fb_data = nullptr;
  bm->alpha_data = nullptr;
  bm->rgb_data = nullptr;
  bm->width = 0;
}
