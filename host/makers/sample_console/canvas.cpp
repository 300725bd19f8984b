/*
 * A software rasteriser for the sample console's art. A canvas holds floating-point RGBA pixels,
 * with colour 0..255 and alpha 0..1. Each shape routine works out a coverage for every pixel it
 * visits and passes it to blend, which composites source over destination. Rounded rectangles,
 * frames, glows and circles share one signed-distance function, polygons use a 4x4 grid of samples
 * for each pixel, and text samples the built-in font strip bilinearly. rgb8 and rgba8 quantise to
 * bytes for the PNG and JPEG writers.
 */
#include "host/makers/sample_console/canvas.h"

#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "host/makers/png_write/png_write.h"
#include "text/font_builtin.h"

namespace zr::sample {

namespace {

double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

// Signed distance from (px, py) to a rounded rectangle; negative inside.
double round_rect_distance(double px, double py, double x, double y, double w, double h,
                           double r) {
  // The radius is limited to half the shorter side, and q measures how far the point lies past an
  // inner box shrunk by the radius. For a 100x40 rectangle with r=30, r becomes 20; its centre
  // gives qx=-30 and qy=0, so d=-20.
  const double hx = w / 2, hy = h / 2;
  r = std::min({r, hx, hy});
  const double qx = std::abs(px - (x + hx)) - (hx - r);
  const double qy = std::abs(py - (y + hy)) - (hy - r);
  const double ox = std::max(qx, 0.0), oy = std::max(qy, 0.0);
  return std::hypot(ox, oy) + std::min(std::max(qx, qy), 0.0) - r;
}

// The built-in font unpacked once: one coverage byte a pixel.
const std::vector<unsigned char>& glyph_strip() {
  // Unpacked on the first call; the language makes that first initialisation run once, even with
  // several threads.
  static const std::vector<unsigned char> strip = [] {
    std::vector<unsigned char> s(std::size_t(font.width) * font.height);
    gr_unpack_runs(font.runs, s.data(), s.size());
    return s;
  }();
  return strip;
}

// Coverage of the strip at a fractional position, bilinear, 0 outside the cell.
double glyph_sample(int cell, double gx, double gy) {
  // The glyph cells sit side by side in one strip, so cell c starts at column c*char_width of each
  // strip row.
  const auto& s = glyph_strip();
  const int cw = int(font.char_width), ch = int(font.char_height);
  auto texel = [&](int x, int y) -> double {
    // Texels outside the cell count as 0, so glyph edges fade out instead of taking in the
    // neighbouring glyph.
    if (x < 0 || y < 0 || x >= cw || y >= ch) return 0;
    return s[std::size_t(y) * font.width + std::size_t(cell) * cw + x] / 255.0;
  };
  // The half-pixel shift puts texel centres at .5, so sampling at a centre returns that texel
  // exactly.
  const double fx = gx - 0.5, fy = gy - 0.5;
  const int x0 = int(std::floor(fx)), y0 = int(std::floor(fy));
  const double tx = fx - x0, ty = fy - y0;
  const double top = texel(x0, y0) * (1 - tx) + texel(x0 + 1, y0) * tx;
  const double bottom = texel(x0, y0 + 1) * (1 - tx) + texel(x0 + 1, y0 + 1) * tx;
  return top * (1 - ty) + bottom * ty;
}

}  // namespace

rgba mix(rgba x, rgba y, double t) {
  // With t clamped, the result always lies between x and y; alpha is interpolated as well.
  t = clamp01(t);
  return {x.r + (y.r - x.r) * t, x.g + (y.g - x.g) * t, x.b + (y.b - x.b) * t,
          x.a + (y.a - x.a) * t};
}

rgba with_alpha(rgba c, double a) { return {c.r, c.g, c.b, a}; }

rgba hex(unsigned rgb, double a) {
  // 0xf39800 gives 243, 152, 0.
  return {double((rgb >> 16) & 0xFF), double((rgb >> 8) & 0xFF), double(rgb & 0xFF), a};
}

double smoothstep(double e0, double e1, double x) {
  // Passing e0 > e1 flips the curve, giving 1 below e1 and 0 above e0.
  const double t = clamp01((x - e0) / (e1 - e0));
  return t * t * (3 - 2 * t);
}

// Pixels are stored row by row, w*h of them, all set to `fill`.
canvas::canvas(int w, int h, rgba fill) : w_(w), h_(h), px_(std::size_t(w) * h, fill) {}

void canvas::shade(const std::function<rgba(double, double)>& fn) {
  for (int y = 0; y < h_; ++y)
    for (int x = 0; x < w_; ++x) at(x, y) = fn(x + 0.5, y + 0.5);
}

void canvas::blend(int x, int y, rgba c, double coverage) {
  // Pixels off the canvas are dropped here, so every shape may reach past the edges.
  if (x < 0 || y < 0 || x >= w_ || y >= h_) return;
  const double a = clamp01(c.a * coverage);
  if (a <= 0) return;
  rgba& d = at(x, y);
  const double out = a + d.a * (1 - a);
  if (out <= 0) return;
  // Colours stay unpremultiplied: each is weighted by its alpha and then divided by the new alpha.
  // Red at alpha 0.5 over opaque white gives alpha 1 and (255, 127.5, 127.5).
  d.r = (c.r * a + d.r * d.a * (1 - a)) / out;
  d.g = (c.g * a + d.g * d.a * (1 - a)) / out;
  d.b = (c.b * a + d.b * d.a * (1 - a)) / out;
  d.a = out;
}

void canvas::round_rect(double x, double y, double w, double h, double radius, const paint& p) {
  // One pixel of margin for the antialiased fringe, clipped to the canvas.
  const int x0 = std::max(0, int(std::floor(x)) - 1), x1 = std::min(w_, int(std::ceil(x + w)) + 1);
  const int y0 = std::max(0, int(std::floor(y)) - 1), y1 = std::min(h_, int(std::ceil(y + h)) + 1);
  for (int py = y0; py < y1; ++py) {
    for (int px = x0; px < x1; ++px) {
      const double d = round_rect_distance(px + 0.5, py + 0.5, x, y, w, h, radius);
      // Coverage is 1 for d ≤ -0.5 and 0 for d ≥ 0.5, linear in between: an edge one pixel wide.
      const double cov = clamp01(0.5 - d);
      // The paint is evaluated at the centre of every covered pixel, so gradients follow canvas
      // coordinates.
      if (cov > 0) blend(px, py, p(px + 0.5, py + 0.5), cov);
    }
  }
}

void canvas::round_rect(double x, double y, double w, double h, double radius, rgba c) {
  round_rect(x, y, w, h, radius, [c](double, double) { return c; });
}

void canvas::round_frame(double x, double y, double w, double h, double radius, double thick,
                         rgba c) {
  const int x0 = std::max(0, int(std::floor(x)) - 1), x1 = std::min(w_, int(std::ceil(x + w)) + 1);
  const int y0 = std::max(0, int(std::floor(y)) - 1), y1 = std::min(h_, int(std::ceil(y + h)) + 1);
  for (int py = y0; py < y1; ++py) {
    for (int px = x0; px < x1; ++px) {
      const double d = round_rect_distance(px + 0.5, py + 0.5, x, y, w, h, radius);
      // The second factor removes whatever lies deeper inside than `thick`. With thick 1.5, d=-1
      // gives full coverage and d=-2.5 gives 0.
      const double cov = clamp01(0.5 - d) * clamp01(0.5 + d + thick);
      if (cov > 0) blend(px, py, c, cov);
    }
  }
}

void canvas::glow(double x, double y, double w, double h, double radius, double spread, rgba c) {
  // The box reaches 3 spreads past the shape, where exp(-3) is about 5%.
  const int x0 = std::max(0, int(x - spread * 3)), x1 = std::min(w_, int(x + w + spread * 3) + 1);
  const int y0 = std::max(0, int(y - spread * 3)), y1 = std::min(h_, int(y + h + spread * 3) + 1);
  for (int py = y0; py < y1; ++py) {
    for (int px = x0; px < x1; ++px) {
      const double d = round_rect_distance(px + 0.5, py + 0.5, x, y, w, h, radius);
      // Only the outside is tinted, so a shape drawn afterwards in the same place covers nothing
      // of the glow.
      if (d <= 0) continue;
      blend(px, py, c, std::exp(-d / spread));
    }
  }
}

void canvas::circle(double cx, double cy, double r, rgba c) {
  round_rect(cx - r, cy - r, 2 * r, 2 * r, r, c);
}

void canvas::polygon(const std::vector<point>& pts, rgba c) {
  if (pts.size() < 3) return;
  double minx = pts[0].x, maxx = minx, miny = pts[0].y, maxy = miny;
  for (const point& p : pts) {
    minx = std::min(minx, p.x), maxx = std::max(maxx, p.x);
    miny = std::min(miny, p.y), maxy = std::max(maxy, p.y);
  }
  auto inside = [&](double x, double y) {
    bool in = false;
    // An even-odd crossing test in which j trails i, so the closing edge from the last point to
    // the first is included. The division only runs when the two y values differ.
    for (std::size_t i = 0, j = pts.size() - 1; i < pts.size(); j = i++) {
      if ((pts[i].y > y) != (pts[j].y > y) &&
          x < (pts[j].x - pts[i].x) * (y - pts[i].y) / (pts[j].y - pts[i].y) + pts[i].x)
        in = !in;
    }
    return in;
  };
  // Four by four samples a pixel for the edges.
  for (int py = std::max(0, int(miny)); py < std::min(h_, int(maxy) + 1); ++py) {
    for (int px = std::max(0, int(minx)); px < std::min(w_, int(maxx) + 1); ++px) {
      int n = 0;
      for (int sy = 0; sy < 4; ++sy)
        for (int sx = 0; sx < 4; ++sx) n += inside(px + (sx + 0.5) / 4, py + (sy + 0.5) / 4);
      // n counts the 16 samples that fall inside, and n/16 is the coverage.
      if (n) blend(px, py, c, n / 16.0);
    }
  }
}

double canvas::text_width(std::string_view s, double scale) {
  // Monospaced: the byte count times the cell width, which matches text drawing one cell for each
  // byte.
  return double(s.size()) * font.char_width * scale;
}

double canvas::text_height(double scale) { return font.char_height * scale; }

void canvas::text(std::string_view s, double x, double y, double scale, rgba c, bool centre) {
  if (centre) x -= text_width(s, scale) / 2;
  const double cw = font.char_width * scale, ch = font.char_height * scale;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const unsigned char code = static_cast<unsigned char>(s[i]);
    // Bytes outside 0x20..0x7F are drawn as '?', and cell 0 is the space.
    const int cell = code >= 0x20 && code < 0x80 ? code - 0x20 : '?' - 0x20;
    const double gx0 = x + double(i) * cw;
    for (int py = std::max(0, int(y)); py < std::min(h_, int(y + ch) + 1); ++py) {
      for (int px = std::max(0, int(gx0)); px < std::min(w_, int(gx0 + cw) + 1); ++px) {
        // Dividing by the scale maps each screen pixel back into font pixels.
        const double v = glyph_sample(cell, (px + 0.5 - gx0) / scale, (py + 0.5 - y) / scale);
        // A steep curve keeps the enlarged strokes crisp but rounds their steps.
        const double cov = scale > 1.2 ? smoothstep(0.35, 0.65, v) : v;
        if (cov > 0) blend(px, py, c, cov);
      }
    }
  }
}

// Composites the whole of src at the offset; blend clips whatever falls off this canvas.
void canvas::draw(const canvas& src, int x, int y) {
  for (int sy = 0; sy < src.height(); ++sy)
    for (int sx = 0; sx < src.width(); ++sx) blend(x + sx, y + sy, src.at(sx, sy), 1);
}

std::vector<unsigned char> canvas::rgb8() const {
  std::vector<unsigned char> out(std::size_t(w_) * h_ * 3);
  for (std::size_t i = 0; i < px_.size(); ++i) {
    const rgba& p = px_[i];
    // Colour is multiplied by alpha, which flattens the picture onto black: (255, 0, 0, 0.5)
    // becomes 128, 0, 0.
    const double a = clamp01(p.a);
    out[i * 3 + 0] = static_cast<unsigned char>(std::lround(std::clamp(p.r * a, 0.0, 255.0)));
    out[i * 3 + 1] = static_cast<unsigned char>(std::lround(std::clamp(p.g * a, 0.0, 255.0)));
    out[i * 3 + 2] = static_cast<unsigned char>(std::lround(std::clamp(p.b * a, 0.0, 255.0)));
  }
  return out;
}

std::vector<unsigned char> canvas::rgba8() const {
  std::vector<unsigned char> out(std::size_t(w_) * h_ * 4);
  for (std::size_t i = 0; i < px_.size(); ++i) {
    const rgba& p = px_[i];
    // The colour stays straight, and alpha goes into its own byte.
    out[i * 4 + 0] = static_cast<unsigned char>(std::lround(std::clamp(p.r, 0.0, 255.0)));
    out[i * 4 + 1] = static_cast<unsigned char>(std::lround(std::clamp(p.g, 0.0, 255.0)));
    out[i * 4 + 2] = static_cast<unsigned char>(std::lround(std::clamp(p.b, 0.0, 255.0)));
    out[i * 4 + 3] = static_cast<unsigned char>(std::lround(clamp01(p.a) * 255));
  }
  return out;
}

bool write_png_rgb(const std::string& path, const canvas& c) {
  const std::vector<unsigned char> rows = c.rgb8();
  pngwrite::PngPicture pic;
  pic.width = uint32_t(c.width());
  pic.height = uint32_t(c.height());
  // PNG colour type 2 is RGB, with 3 bytes a pixel and rows packed tightly.
  pic.color_type = 2;
  pic.rows = rows.data();
  pic.stride = std::size_t(c.width()) * 3;
  return pngwrite::write_png_file(path, pic);
}

bool write_png_rgba(const std::string& path, const canvas& c) {
  const std::vector<unsigned char> rows = c.rgba8();
  pngwrite::PngPicture pic;
  pic.width = uint32_t(c.width());
  pic.height = uint32_t(c.height());
  // Colour type 6 is RGBA, with 4 bytes a pixel.
  pic.color_type = 6;
  pic.rows = rows.data();
  pic.stride = std::size_t(c.width()) * 4;
  return pngwrite::write_png_file(path, pic);
}

bool write_jpeg(const std::string& path, const canvas& c, int quality) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  // rgb8 is used, so any transparency ends up over black.
  const std::vector<unsigned char> rows = c.rgb8();
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr err{};
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, f);
  cinfo.image_width = JDIMENSION(c.width());
  cinfo.image_height = JDIMENSION(c.height());
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  // Full-resolution chroma: thin coloured lines and text stay clean.
  for (int i = 0; i < cinfo.num_components; ++i)
    cinfo.comp_info[i].h_samp_factor = cinfo.comp_info[i].v_samp_factor = 1;
  jpeg_start_compress(&cinfo, TRUE);
  // One scanline at each call, taken from the packed buffer at width*3 bytes a row.
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<unsigned char*>(&rows[std::size_t(cinfo.next_scanline) * c.width() * 3]);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return std::fclose(f) == 0;
}

}  // namespace zr::sample
