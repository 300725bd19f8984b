/*
 * Makes synthetic pictures from fixed formulas, so the same size always gives the same bytes, and
 * writes them to disk. scene_rgb gives packed 8-bit RGB rows. The alpha makers give one byte per
 * pixel in the same row order. write_picture_png merges an alpha plane in when one is passed, and
 * write_jpeg writes RGB only.
 */
#include "bench/image/bench_pictures.h"

#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "host/makers/png_write/png_write.h"

namespace zr::bench {

// A gradient, then a disc of radius 0.2 about the centre, then a bar to its left that overwrites
// what lies under it. At the centre, fx = fy = 0.5 gives 200, 200, 60. Every channel stays within
// 0..255, so the casts never wrap.
std::vector<unsigned char> scene_rgb(int w, int h) {
  std::vector<unsigned char> rgb(static_cast<std::size_t>(w) * h * 3);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      unsigned char* p = &rgb[(static_cast<std::size_t>(y) * w + x) * 3];
      const double fx = double(x) / w, fy = double(y) / h;
      double r = 40 + 180 * fx, g = 60 + 120 * fy, b = 200 - 120 * fx * fy;
      const double dx = fx - 0.5, dy = fy - 0.5;
      if (dx * dx + dy * dy < 0.04) r = 250 - 100 * fy, g = 200, b = 60;
      if (std::abs(dx + 0.25) < 0.08 && std::abs(dy) < 0.2) r = 30, g = 30 + 150 * fy, b = 90;
      p[0] = static_cast<unsigned char>(r);
      p[1] = static_cast<unsigned char>(g);
      p[2] = static_cast<unsigned char>(b);
    }
  }
  return rgb;
}

std::vector<unsigned char> icon_alpha(int w, int h) {
  std::vector<unsigned char> a(static_cast<std::size_t>(w) * h);
  const double cx = w / 2.0, cy = h / 2.0, radius = std::min(w, h) * 0.42;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // Squircle-like distance, soft over about three pixels.
      const double dx = std::abs(x + 0.5 - cx), dy = std::abs(y + 0.5 - cy);
      // Exponent 4 gives a rounded square. Alpha is 255 more than three pixels inside the edge and
      // 0 outside it. For 32 x 32 the radius is 13.44, and the centre pixel (d ≈ 0.6) is opaque.
      const double d = std::pow(std::pow(dx, 4) + std::pow(dy, 4), 0.25);
      const double v = std::clamp((radius - d) / 3.0, 0.0, 1.0);
      a[static_cast<std::size_t>(y) * w + x] = static_cast<unsigned char>(std::lround(v * 255));
    }
  }
  return a;
}

std::vector<unsigned char> smooth_alpha(int w, int h) {
  std::vector<unsigned char> a(static_cast<std::size_t>(w) * h);
  // The sine and cosine product runs over -1..1, so values run from 1 to 254, since 254.8 is
  // truncated.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      a[static_cast<std::size_t>(y) * w + x] =
          static_cast<unsigned char>(1 + 126.9 * (1 + std::sin(x * 0.013) * std::cos(y * 0.021)));
  return a;
}

void write_picture_png(const std::string& path, int w, int h, const std::vector<unsigned char>& rgb,
               const std::vector<unsigned char>* alpha) {
  std::vector<unsigned char> rgba;
  // With alpha, the pixels are interleaved into a local RGBA copy, which must outlive
  // write_png_file. Without alpha, the caller's RGB is written directly with a 3-byte stride.
  if (alpha) {
    rgba.resize(static_cast<std::size_t>(w) * h * 4);
    for (std::size_t i = 0; i < static_cast<std::size_t>(w) * h; ++i) {
      std::copy_n(&rgb[i * 3], 3, &rgba[i * 4]);
      rgba[i * 4 + 3] = (*alpha)[i];
    }
  }
  zr::pngwrite::PngPicture pic;
  pic.width = static_cast<uint32_t>(w);
  pic.height = static_cast<uint32_t>(h);
  pic.color_type = alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB;
  pic.rows = alpha ? rgba.data() : rgb.data();
  pic.stride = static_cast<std::size_t>(w) * (alpha ? 4 : 3);
  pic.srgb = true;
  zr::pngwrite::write_png_file(path, pic);
}

void write_jpeg(const std::string& path, int w, int h, const std::vector<unsigned char>& rgb) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  // Returns silently when the file cannot be created.
  if (!f) return;
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, f);
  c.image_width = static_cast<JDIMENSION>(w);
  c.image_height = static_cast<JDIMENSION>(h);
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 90, TRUE);
  jpeg_start_compress(&c, TRUE);
  // Rows go in one at a time at next_scanline, which the library advances.
  while (c.next_scanline < c.image_height) {
    JSAMPROW row =
        const_cast<unsigned char*>(&rgb[static_cast<std::size_t>(c.next_scanline) * w * 3]);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::fclose(f);
}

}  // namespace zr::bench
