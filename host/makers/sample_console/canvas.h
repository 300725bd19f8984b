// A small painter for the sample console's pictures: straight-alpha RGBA in
// floating point, anti-aliased shapes from signed distances, soft glows and
// text from the built-in font scaled smoothly.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zr::sample {

struct rgba {
  double r = 0, g = 0, b = 0, a = 1;
};

rgba mix(rgba x, rgba y, double t);
rgba with_alpha(rgba c, double a);
// 0xRRGGBB.
rgba hex(unsigned rgb, double a = 1);
double smoothstep(double e0, double e1, double x);

struct point {
  double x, y;
};

class canvas {
 public:
  canvas(int w, int h, rgba fill = {0, 0, 0, 0});
  int width() const { return w_; }
  int height() const { return h_; }
  rgba& at(int x, int y) { return px_[std::size_t(y) * w_ + x]; }
  const rgba& at(int x, int y) const { return px_[std::size_t(y) * w_ + x]; }

  // Every pixel from a function of its centre.
  void shade(const std::function<rgba(double x, double y)>& fn);
  // `c` over the pixel with `coverage` (0..1) times its own alpha.
  void blend(int x, int y, rgba c, double coverage);

  // Shapes. Colours may come from a function of the position.
  using paint = std::function<rgba(double x, double y)>;
  void round_rect(double x, double y, double w, double h, double radius, const paint& p);
  void round_rect(double x, double y, double w, double h, double radius, rgba c);
  // A ring `thick` wide along the rounded rectangle's edge, inside it.
  void round_frame(double x, double y, double w, double h, double radius, double thick, rgba c);
  // Light falling off with the distance outside the rounded rectangle.
  void glow(double x, double y, double w, double h, double radius, double spread, rgba c);
  void circle(double cx, double cy, double r, rgba c);
  void polygon(const std::vector<point>& pts, rgba c);

  // Text in the built-in font, `scale` times its cell size; (x, y) is the
  // top left, or with `centre` the middle of the top edge.
  void text(std::string_view s, double x, double y, double scale, rgba c, bool centre = false);
  static double text_width(std::string_view s, double scale);
  static double text_height(double scale);

  // `src` over this canvas with its top left at (x, y).
  void draw(const canvas& src, int x, int y);

  // 8-bit rows: R, G, B (alpha flattened over black) or R, G, B, A.
  std::vector<unsigned char> rgb8() const;
  std::vector<unsigned char> rgba8() const;

 private:
  int w_, h_;
  std::vector<rgba> px_;
};

// Writers; false when the file cannot be written.
bool write_png_rgb(const std::string& path, const canvas& c);
bool write_png_rgba(const std::string& path, const canvas& c);
bool write_jpeg(const std::string& path, const canvas& c, int quality = 92);

}  // namespace zr::sample
