// Host-only demo helper.
//   zr_demo_picture OUT.png        writes a 1280 x 720 evening landscape
//   zr_demo_picture --same A B     exit 0 when two PNG files hold the same RGB pixels
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "host/makers/png_write/png_write.h"

namespace {

constexpr int kW = 1280;
constexpr int kH = 720;

struct Rgb {
  double r, g, b;
};

// A linear blend with t clamped to 0..1: mixing 0 and 100 at t = 0.25 gives 25, and at t = 2 gives
// 100.
Rgb mix(Rgb a, Rgb b, double t) {
  t = std::clamp(t, 0.0, 1.0);
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// e0 may exceed e1 to reverse the edge, as the sun's disc does: with e0 = 71.5, e1 = 68.5 and x =
// 70, t is 0.5 and the result is 0.5.
double smoothstep(double e0, double e1, double x) {
  const double t = std::clamp((x - e0) / (e1 - e0), 0.0, 1.0);
  return t * t * (3 - 2 * t);
}

// Height of a mountain ridge at column x, in rows from the top.
double ridge(double x, double base, double amp, double f1, double f2, double phase) {
  // Larger values lie lower on the picture; the two sines weigh 0.6 and 0.4, so the ridge stays
  // within amp rows of base.
  return base - amp * (0.6 * std::sin(x * f1 + phase) + 0.4 * std::sin(x * f2 + 2.1 * phase));
}

std::vector<unsigned char> landscape() {
  // Packed RGB bytes, row-major, three per pixel.
  std::vector<unsigned char> px(std::size_t{kW} * kH * 3);
  const Rgb sky_top{28, 30, 84}, sky_mid{214, 96, 110}, sky_low{255, 196, 120};
  const Rgb far{92, 62, 110}, mid{58, 40, 86}, near{24, 20, 46}, water{40, 46, 96};
  const double sun_x = 860, sun_y = 390, sun_r = 70;
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      const double fy = double(y) / kH;
      Rgb c =
          fy < 0.45 ? mix(sky_top, sky_mid, fy / 0.45) : mix(sky_mid, sky_low, (fy - 0.45) / 0.2);
      // The sun, its glow, and a few thin cloud bands across it.
      const double d = std::hypot(x - sun_x, y - sun_y);
      // The glow weakens with the distance d from the sun's centre: a weight of 0.55 at the
      // centre, about 0.2 at d = 160.
      c = mix(c, Rgb{255, 236, 170}, 0.55 * std::exp(-d / 160));
      // The edge of the disc is softened over three pixels around radius 70.
      c = mix(c, Rgb{255, 244, 200}, smoothstep(sun_r + 1.5, sun_r - 1.5, d));
      const double band = std::sin(y * 0.21 + std::sin(x * 0.004) * 3);
      // Bands appear only in rows 301 to 419.
      if (y > 300 && y < 420 && band > 0.93) c = mix(c, Rgb{230, 120, 120}, 0.5);
      // Three ridges, far to near, then a lake.
      if (y > ridge(x, 470, 60, 0.006, 0.017, 0.3)) c = mix(far, sky_mid, 0.25);
      if (y > ridge(x, 530, 45, 0.009, 0.023, 1.7)) c = mid;
      if (y > ridge(x, 600, 35, 0.004, 0.031, 4.2)) c = near;
      if (y > 640) {
        // Rows below 640 take mirrored rows stretched 2.2 times: row 650 uses the sun distance of
        // row 618.
        const double ry = 640 - (y - 640) * 2.2;  // reflection of the sky above the ridges
        const double rd = std::hypot(x - sun_x, ry - sun_y);
        c = mix(water, Rgb{255, 214, 150},
                0.6 * std::exp(-rd / 120) * (0.6 + 0.4 * std::sin(y * 1.3)));
      }
      unsigned char* p = &px[(std::size_t(y) * kW + x) * 3];
      // Values are clamped to 0..255 before rounding so that the cast cannot wrap.
      p[0] = static_cast<unsigned char>(std::lround(std::clamp(c.r, 0.0, 255.0)));
      p[1] = static_cast<unsigned char>(std::lround(std::clamp(c.g, 0.0, 255.0)));
      p[2] = static_cast<unsigned char>(std::lround(std::clamp(c.b, 0.0, 255.0)));
    }
  }
  return px;
}

bool read_rgb(const char* path, png_image& img, std::vector<unsigned char>& px) {
  // libpng's simplified API needs a zeroed image with its version set before the read begins.
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, path)) return false;
  // The format is set after the header is read, so every file is converted to 8-bit RGB and the
  // two buffers compare byte for byte.
  img.format = PNG_FORMAT_RGB;
  px.resize(PNG_IMAGE_SIZE(img));
  // A row stride of 0 asks libpng for packed rows.
  return png_image_finish_read(&img, nullptr, px.data(), 0, nullptr) != 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--same") == 0) {
    png_image a, b;
    std::vector<unsigned char> pa, pb;
    if (!read_rgb(argv[2], a, pa) || !read_rgb(argv[3], b, pb)) return 2;
    // Exit 0 for equal sizes and bytes, 1 for any difference, 2 when either file cannot be read.
    return a.width == b.width && a.height == b.height && pa == pb ? 0 : 1;
  }
  // Writing exits 0 on success, 1 when the file cannot be written, and 2 on wrong arguments.
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUT.png | --same A.png B.png\n", argv[0]);
    return 2;
  }
  const std::vector<unsigned char> px = landscape();
  zr::pngwrite::PngPicture pic;
  pic.width = kW;
  pic.height = kH;
  pic.rows = px.data();
  pic.stride = std::size_t{kW} * 3;
  pic.srgb = true;
  if (!zr::pngwrite::write_png_file(argv[1], pic)) {
    std::fprintf(stderr, "%s: cannot write\n", argv[1]);
    return 1;
  }
  return 0;
}
