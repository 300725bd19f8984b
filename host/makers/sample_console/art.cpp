/*
 * Draws the sample console's pictures on canvases: procedural landscapes for the games, and the
 * menu, browser, preview, key-test, running and splash screens built on them. game_scene takes a
 * scene_style and a seed from the title through style_for, then shades every pixel with scene_at.
 * The screen builders layer shades, glass panels, cards, marks and text over a 1280x720 frame.
 * Card positions follow the columns of game_icon_rect, and menu_icon reuses the picture from
 * menu_background, so each highlight carries that background's own colours under its transparent
 * parts.
 */
#include "core/menu.h"
#include "host/makers/sample_console/art.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "facade/drawing.h"
#include "host/makers/sample_console/console.h"

namespace zr::sample {

namespace {

// Channels run 0..255 as from hex, and alpha runs 0..1.
constexpr rgba kOrange = {243, 152, 0, 1};
constexpr rgba kWhite = {255, 255, 255, 1};

// A landscape's colours and shapes.
struct scene_style {
  // Colours are 0xRRGGBB read through hex. The three sky values are the gradient's stops, and far,
  // mid and near fill the ridges. sun_x is given for a 16:9 frame and rescaled by the aspect in
  // scene_at. The three flags switch on the star, water and road overlays.
  unsigned sky_top, sky_mid, sky_low;
  unsigned far, mid, near;
  unsigned sun;
  double sun_x, sun_y;  // in units of the height
  bool stars, water, road;
};

// Menu game i takes entry i, and any other title takes its hash modulo 10. The ten entries here
// are what that modulo picks from.
const scene_style kStyles[] = {
    {0x0b1030, 0x2a2a6e, 0x6a4c9c, 0x3a3470, 0x241f4e, 0x120f2a, 0xfff1c0, 1.30, 0.28, true, false, false},
    {0x2f6fb0, 0x8fc8e8, 0xe8f4d0, 0x6aa06a, 0x3f7a48, 0x1f4a2a, 0xfffbe0, 0.40, 0.22, false, true, false},
    {0x06304a, 0x0f6f8a, 0x3fb0b0, 0x0c5a6a, 0x08404e, 0x042a34, 0xcff8ff, 0.90, 0.18, false, true, false},
    {0x140626, 0x5a1060, 0xff3c8a, 0x38105a, 0x240a3c, 0x10061e, 0xffd0f0, 0.89, 0.46, true, false, true},
    {0x1b1633, 0x7a3a5a, 0xffa45a, 0x5a3350, 0x3a2240, 0x1c1226, 0xffe2a0, 1.10, 0.40, false, true, false},
    {0x1a3a6a, 0x7aa6d8, 0xe6f2ff, 0xb8cce8, 0x7f9cc6, 0x3c5a8a, 0xffffff, 0.30, 0.25, true, false, false},
    {0x1a0404, 0x6a1a08, 0xff6a1a, 0x4a1208, 0x2e0a04, 0x140402, 0xffd070, 0.70, 0.42, false, false, true},
    {0x4a8ad8, 0xa8d4ff, 0xfff0d8, 0xa0b8e0, 0x7a98d0, 0x5a78b0, 0xfffff0, 1.45, 0.20, false, false, false},
    {0x3a5aa0, 0xf0a860, 0xffe0a0, 0xd8905a, 0xb8703a, 0x8a5026, 0xfff4d0, 0.50, 0.30, false, false, true},
    {0x050a20, 0x1a2a5a, 0x3a5a8a, 0x22305a, 0x141c3a, 0x0a0e20, 0xf4f0ff, 1.20, 0.20, true, true, false},
};

// Each byte is XORed in and then multiplied, wrapping at 32 bits. The empty string returns the
// starting value.
uint32_t title_hash(const std::string& s) {
  uint32_t h = 2166136261u;
  for (unsigned char c : s) h = (h ^ c) * 16777619u;
  return h;
}

// Mixes the integer cell and the seed into 32 bits, then divides by the largest uint32, giving
// 0..1. The same cell always gets the same value, so stars stay put between renders.
double hash2(int x, int y, uint32_t seed) {
  uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + seed * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return double(h ^ (h >> 16)) / 4294967295.0;
}

// Menu titles get their slot's style and seed i*7+3 (slot 2 gives 17). Other titles get the hash
// as their seed. `seed` is written on both paths.
const scene_style& style_for(const std::string& title, uint32_t& seed) {
  const auto& games = menu_games();
  for (std::size_t i = 0; i < games.size(); ++i) {
    if (title == games[i].title) {
      seed = uint32_t(i) * 7 + 3;
      return kStyles[i];
    }
  }
  seed = title_hash(title);
  return kStyles[seed % 10];
}

// Y grows downward, so a smaller value is a higher peak. The weights 0.6 and 0.4 keep the line
// within base ± amp.
double ridge(double x, double base, double amp, double f1, double f2, double phase) {
  return base - amp * (0.6 * std::sin(x * f1 + phase) + 0.4 * std::sin(x * f2 + 2.1 * phase));
}

// The colour at (X, Y), both in units of the height (X runs to the aspect).
rgba scene_at(const scene_style& s, uint32_t seed, double X, double Y, double aspect) {
  // seed % 97 gives 0..96, so the phase shift is 0..35.52 radians, which moves the ridges for each
  // title.
  const double ph = double(seed % 97) * 0.37;
  // Runs top to mid over Y 0..0.5, then mid to low over 0.5..0.75. Below 0.75, mix clamps t to 1,
  // so sky_low holds. At Y=0.625, t is 0.5.
  rgba c = Y < 0.5 ? mix(hex(s.sky_top), hex(s.sky_mid), Y / 0.5)
                   : mix(hex(s.sky_mid), hex(s.sky_low), (Y - 0.5) / 0.25);
  if (s.stars && Y < 0.6) {
    // A grid of 140 cells for each unit of height; about 2.5% of the cells (hash > 0.975) hold a
    // star at their centre.
    const int gx = int(X * 140), gy = int(Y * 140);
    const double h = hash2(gx, gy, seed);
    if (h > 0.975) {
      const double cx = (gx + 0.5) / 140, cy = (gy + 0.5) / 140;
      const double d = std::hypot(X - cx, Y - cy) * 140;
      // Brightness fades to zero at 1/2.2 of a cell from the centre and at Y=0.6. (h-0.975)*40
      // scales it up to at most 1.
      c = mix(c, kWhite, (1 - Y / 0.6) * std::max(0.0, 1 - d * 2.2) * (h - 0.975) * 40);
    }
  }
  // At aspect 1.7778, sx equals sun_x. A 190x126 card (aspect ≈1.508) puts the sun at sun_x*0.848,
  // so it keeps its place relative to the width.
  const double sx = s.sun_x * aspect / 1.7778, d = std::hypot(X - sx, Y - s.sun_y);
  c = mix(c, hex(s.sun), 0.5 * std::exp(-d / 0.22));
  // The edges are reversed, so this is 1 inside d=0.07 and 0 beyond 0.075: a solid disc with a
  // soft rim over the halo.
  c = mix(c, hex(s.sun), smoothstep(0.075, 0.07, d));
  // Three ridges, far to near, hazier the farther.
  const double far = ridge(X, 0.62, 0.08, 6.5, 17, ph), mid = ridge(X, 0.71, 0.06, 9.5, 23, ph + 1.7),
               near = ridge(X, 0.82, 0.05, 4.5, 31, ph + 4.2);
  // Each later ridge overwrites the colour above. Haze is 0.3 at the ridge line and fades to
  // nothing a third of a unit below it.
  if (Y > far) c = mix(hex(s.far), hex(s.sky_mid), 0.3 * (1 - (Y - far) * 3));
  if (Y > mid) c = mix(hex(s.mid), hex(s.far), 0.25 * (1 - (Y - mid) * 4));
  // The nearest ridge is opaque, with no haze.
  if (Y > near) c = hex(s.near);
  if (s.water && Y > 0.86) {
    // Reflects Y about the shoreline at 0.86, stretched by 2.2, to find the mirrored sun: Y=0.9
    // gives ry=0.772. sin(Y*900) adds the ripples.
    const double ry = 0.86 - (Y - 0.86) * 2.2;
    const double rd = std::hypot(X - sx, ry - s.sun_y);
    c = mix(mix(hex(s.mid), hex(s.sky_low), 0.35), hex(s.sun),
            0.55 * std::exp(-rd / 0.16) * (0.6 + 0.4 * std::sin(Y * 900)));
  }
  if (s.road && Y > 0.74) {
    // t goes from 0 at the horizon (0.74) to 1 at the frame's bottom, and the half-width widens
    // from 0.02 to 0.57 around the centre line aspect/2.
    const double t = (Y - 0.74) / 0.26;
    const double half = 0.02 + t * 0.55, off = std::abs(X - aspect / 2);
    if (off < half) {
      c = mix(hex(0x2a2a34), hex(0x4a4a58), t);
      // The outer 6% of the half-width is the white edge line.
      if (off > half * 0.94) c = hex(0xf0f0f0);
      // pow(t, 0.4) bunches the dashes together towards the horizon. The yellow centre dash shows
      // where the fractional part is below 0.5 and within 3.5% of the half-width.
      const double stripe = std::fmod(std::pow(t, 0.4) * 14, 1.0);
      if (off < half * 0.035 && stripe < 0.5) c = hex(0xffd040);
    }
  }
  return c;
}

// A dark glass panel: translucent, lighter at the top edge.
void glass(canvas& c, double x, double y, double w, double h, double r, double alpha) {
  // The gradient runs over the panel's own height, from top to bottom, at the given alpha; the
  // frame adds a faint 1.5-pixel rim.
  c.round_rect(x, y, w, h, r, [=](double, double py) {
    return with_alpha(mix(hex(0x2a3050), hex(0x0a0c18), (py - y) / h), alpha);
  });
  c.round_frame(x, y, w, h, r, 1.5, hex(0xffffff, 0.18));
}

// Menu cards: a uniform grid centred on the slots' columns.
constexpr double kCardW = 190, kCardH = 160;
double card_x(int n) {
  // Takes r[0] + r[2]/2 as the slot's centre x, so each card centres on its slot's column.
  const int32_t* r = game_icon_rect[n];
  return r[0] + r[2] / 2.0 - kCardW / 2;
}
// Slots 0..4 form the top row and the rest the lower row.
double card_y(int n) { return n < 5 ? 266 : 454; }

void draw_card(canvas& c, int n, bool lit) {
  const auto& game = menu_games()[std::size_t(n)];
  const double x = card_x(n), y = card_y(n);
  // The art is 34 pixels shorter than the card, which leaves a strip for the title where the plain
  // fill shows.
  const canvas art = game_scene(game.title, int(kCardW), int(kCardH) - 34);
  c.round_rect(x, y, kCardW, kCardH, 14, [&](double px, double py) {
    // round_rect visits pixels one beyond the card, so the column is clamped into the art.
    const int ax = std::clamp(int(px - x), 0, art.width() - 1);
    const int ay = int(py - y);
    if (ay < art.height()) {
      rgba a = art.at(ax, ay);
      return lit ? a : mix(a, hex(0x0c0e1c), 0.45);
    }
    return lit ? hex(0xfdf7ec) : hex(0x1c2036);
  });
  const rgba title = lit ? hex(0x2a1a08) : hex(0xc8cce0);
  std::string name = game.title;
  double scale = 1.4;
  while (canvas::text_width(name, scale) > kCardW - 16 && scale > 1.0) scale -= 0.1;
  c.text(name, x + kCardW / 2, y + kCardH - 29, scale, title, true);
}

// Title and tagline go at fixed spots inside the glass panel that menu_background draws at (107,
// 110), with the Y hint pill at its right.
void menu_header(canvas& c, int n) {
  const auto& game = menu_games()[std::size_t(n)];
  c.text(game.title, 130, 130, 3.2, kWhite);
  c.text(game.tagline, 132, 196, 1.5, hex(0xffd690));
  const std::string hint = "Y  details";
  c.round_rect(1010, 140, 130, 44, 22, with_alpha(kOrange, 0.95));
  c.text(hint, 1075, 152, 1.1, hex(0x2a1a08), true);
}

}  // namespace

canvas game_scene(const std::string& title, int w, int h) {
  uint32_t seed = 0;
  const scene_style& s = style_for(title, seed);
  canvas c(w, h);
  const double aspect = double(w) / h;
  // scene_at takes coordinates in units of the height, so the same scene scales to any size, and
  // the aspect keeps the sun and the road placed on the width.
  c.shade([&](double x, double y) { return scene_at(s, seed, x / h, y / h, aspect); });
  return c;
}

canvas menu_background() {
  canvas c(kScreenW, kScreenH);
  c.shade([](double x, double y) {
    rgba base = mix(hex(0x1a1f3f), hex(0x07080f), y / kScreenH);
    const double d = std::hypot(x - 640, y - 420) / 700;
    base = mix(base, hex(0x3a2a6a), 0.5 * std::exp(-d * d * 4));
    // Faint diagonal light bands.
    const double band = std::sin((x + y * 0.6) * 0.012);
    if (band > 0.96) base = mix(base, hex(0x4a4a8a), (band - 0.96) * 6);
    return base;
  });
  // Top bar with the name and the keys.
  c.round_rect(-20, -20, 1320, 100, 20, hex(0x05060c, 0.65));
  c.circle(70, 40, 18, kOrange);
  c.circle(70, 40, 8, hex(0x1a1f3f));
  c.text("ZIRUREZ", 100, 22, 2.0, kWhite);
  // Right-aligned at x=1240 by subtracting the text's width at scale 1.0.
  c.text("arrows: choose    Y: details    down on the lower row: all games", 1240 - canvas::text_width("arrows: choose    Y: details    down on the lower row: all games", 1.0), 32, 1.0, hex(0xb8bcd8));
  glass(c, 107, 110, 1053, 126, 18, 0.55);
  for (int n = 0; n < 10; ++n) {
    // The glow is shifted 6 pixels down, so it reads as a drop shadow under each unlit card.
    c.glow(card_x(n), card_y(n) + 6, kCardW, kCardH, 14, 10, hex(0x000000, 0.5));
    draw_card(c, n, false);
  }
  c.text("Games on the card: press down on the lower row", 640, 660, 1.2, hex(0x8a90b8), true);
  return c;
}

canvas menu_icon(int n) {
  // The launcher loads the icons converted to display pixels, and a
  // converted picture is drawn opaque: under its transparent parts the icon
  // carries the background's own colours, so it shows the same either way.
  static const canvas background = menu_background();
  canvas c(kScreenW, kScreenH);
  const double x = card_x(n) - 8, y = card_y(n) - 8, w = kCardW + 16, h = kCardH + 16;
  c.glow(x, y, w, h, 20, 9, with_alpha(kOrange, 0.9));
  // An opaque orange plate 8 pixels wider on each side shows as the border around the lit card.
  c.round_rect(x, y, w, h, 20, with_alpha(kOrange, 1));
  canvas card(kScreenW, kScreenH);
  draw_card(card, n, true);
  c.draw(card, 0, 0);
  // The header panel under it stays; the title goes on it.
  menu_header(c, n);
  canvas full = background;
  // The highlight layer is drawn over the background for the colours, then each pixel's alpha is
  // replaced by the layer's alone. Where the layer is empty, the result keeps the background's
  // colour at the layer's alpha.
  full.draw(c, 0, 0);
  for (int py = 0; py < kScreenH; ++py)
    for (int px = 0; px < kScreenW; ++px) full.at(px, py).a = c.at(px, py).a;
  return full;
}

canvas menu_preview(int n) {
  const auto& game = menu_games()[std::size_t(n)];
  canvas c = game_scene(game.title, kScreenW, kScreenH);
  // Darker towards the lower left, for the text.
  canvas shade(kScreenW, kScreenH);
  shade.shade([](double x, double y) {
    // Rises from y=300 to y=720 and is cut by up to 60% towards the right. At (1280, 720), t is
    // 0.4, for an alpha of 0.3.
    const double t = smoothstep(300, 720, y) * (1 - smoothstep(500, 1280, x) * 0.6);
    return hex(0x000000, 0.75 * t);
  });
  c.draw(shade, 0, 0);
  c.text(game.title, 70, 470, 4.0, kWhite);
  c.text(game.tagline, 74, 552, 1.8, hex(0xffd690));
  c.round_rect(70, 620, 300, 50, 25, with_alpha(kOrange, 0.95));
  c.text("Y again: play", 220, 636, 1.2, hex(0x2a1a08), true);
  c.round_rect(390, 620, 320, 50, 25, hex(0xffffff, 0.18));
  c.text("hold L: back", 550, 636, 1.2, kWhite, true);
  char badge[16];
  // A two-digit number counted from 1: slot 0 shows "01".
  std::snprintf(badge, sizeof badge, "%02d", n + 1);
  c.round_rect(1150, 40, 90, 60, 14, hex(0x000000, 0.45));
  c.text(badge, 1195, 52, 2.0, kWhite, true);
  return c;
}

canvas local_games_background() {
  canvas c(kScreenW, kScreenH);
  c.shade([](double x, double y) {
    rgba b = mix(hex(0x0d2a3a), hex(0x050a12), y / kScreenH);
    const double d = std::hypot(x - 1080, y - 360) / 600;
    return mix(b, hex(0x1f6a7a), 0.6 * std::exp(-d * d * 3));
  });
  c.text("LOCAL GAMES", 50, 56, 3.0, kWhite);
  c.text("A: start    L: preview    B: back", 54, 126, 1.2, hex(0x9ad8e0));
  glass(c, 30, 188, 900, 418, 18, 0.55);
  // A cartridge on the right, for the look of it.
  c.round_rect(1000, 230, 200, 240, 18, hex(0x3a4a5a));
  c.round_rect(1020, 250, 160, 120, 10, [](double, double py) {
    return mix(hex(0xffa45a), hex(0x7a3a5a), (py - 250) / 120);
  });
  c.round_rect(1030, 400, 140, 50, 6, hex(0x22303c));
  // Seven contact strips 19 pixels apart along the cartridge's edge.
  for (int i = 0; i < 7; ++i) c.round_rect(1036 + i * 19, 458, 10, 20, 2, hex(0xd8b050));
  // The page counter at (640, 650): room for "9999/9999" and a margin.
  c.round_rect(610, 636, 222, 56, 28, hex(0x000000, 0.4));
  return c;
}

canvas sd_background() {
  canvas c(kScreenW, kScreenH);
  c.shade([](double x, double y) {
    rgba b = mix(hex(0x2a1440), hex(0x0a0612), y / kScreenH);
    const double d = std::hypot(x - 1000, y - 450) / 600;
    return mix(b, hex(0x6a2a6a), 0.5 * std::exp(-d * d * 3));
  });
  c.text("SD CARD", 50, 34, 2.6, kWhite);
  c.circle(1210, 62, 8, hex(0x60e080));
  c.text("card inserted", 1190 - canvas::text_width("card inserted", 1.0), 52, 1.0, hex(0xd0c0e0));
  glass(c, 30, 110, 740, 600, 18, 0.5);
  c.glow(800, 300, 400, 300, 6, 10, hex(0x000000, 0.6));
  c.round_rect(790, 290, 420, 320, 10, hex(0x15101e));
  c.text("Preview", 800, 252, 1.4, hex(0xd0c0e0));
  return c;
}

canvas selection_bar() {
  canvas c(760, 42);
  // Starts 10 pixels in and fades from 26% to 12% white down its height, with an orange tick at
  // its left end.
  c.round_rect(10, 0, 740, 42, 12, [](double, double py) {
    return mix(hex(0xffffff, 0.26), hex(0xffffff, 0.12), py / 42);
  });
  c.round_rect(14, 6, 6, 30, 3, kOrange);
  return c;
}

canvas brand_mark(bool trade_mark, bool selected) {
  canvas c(30, 20);
  const rgba ink = selected ? kOrange : hex(0xe8e8f0, 0.95);
  if (trade_mark) {
    c.text("TM", 2, 2, 0.75, ink);
  } else {
    // Without the trade mark, the mark is a circled R: a ring of radius 9 around the letter.
    c.round_frame(4, 1, 18, 18, 9, 1.8, ink);
    c.text("R", 9.5, 4, 0.7, ink);
  }
  return c;
}

canvas local_games_preview_page(bool vantorel) {
  // The scene goes through the same style_for lookup as any other title.
  canvas c = game_scene(vantorel ? "Vantorel" : "Local games", kScreenW, kScreenH);
  canvas shade(kScreenW, kScreenH);
  shade.shade([](double, double y) { return hex(0x000000, 0.7 * smoothstep(360, 720, y)); });
  c.draw(shade, 0, 0);
  if (vantorel) {
    c.text("VANTOREL", 70, 480, 4.0, kWhite);
    c.text("The tide keeper's long night", 74, 560, 1.8, hex(0xffd690));
  } else {
    c.text("Local games", 70, 480, 4.0, kWhite);
    c.text("Every game on the card, ready to play", 74, 560, 1.8, hex(0x9ad8e0));
  }
  c.round_rect(70, 620, 360, 50, 25, hex(0xffffff, 0.18));
  c.text("hold L or press B: back", 250, 636, 1.2, kWhite, true);
  return c;
}

canvas card_game_preview(const std::string& title) {
  canvas c = game_scene(title, 400, 300);
  c.round_rect(0, 248, 400, 52, 0, hex(0x000000, 0.55));
  double scale = 1.6;
  while (canvas::text_width(title, scale) > 380 && scale > 1.0) scale -= 0.1;
  c.text(title, 200, 258, scale, kWhite, true);
  return c;
}

canvas key_picture(const std::string& kind, bool lit) {
  const rgba body = lit ? kOrange : hex(0x3a3e50);
  const rgba ink = lit ? kWhite : hex(0xa0a4b8);
  // Opaque on the key test's black: the page draws them again over
  // themselves, which must not thicken soft edges.
  if (kind == "button") {
    canvas c(84, 84, hex(0x000000));
    if (lit) c.circle(42, 42, 41, with_alpha(kOrange, 0.35));
    c.circle(42, 42, 34, body);
    c.circle(42, 36, 26, mix(body, kWhite, 0.18));
    c.circle(42, 42, 12, ink);
    return c;
  }
  // Any kind other than "button" is an arrow key; an unrecognised kind keeps the triangle pointing
  // up.
  canvas c(94, 94, hex(0x000000));
  c.round_rect(6, 6, 82, 82, 16, body);
  c.round_frame(6, 6, 82, 82, 16, 3, lit ? hex(0xffe0a0) : hex(0x555a70));
  std::vector<point> tri = {{47, 24}, {70, 62}, {24, 62}};  // pointing up
  for (point& p : tri) {
    // Turns each corner about the key's centre (47, 47): down by a half turn, left and right by
    // quarter turns. The tip (47, 24) has dy=-23, so left puts it at (24, 47) and right at (70,
    // 47).
    const double dx = p.x - 47, dy = p.y - 47;
    if (kind == "down") p = {47 - dx, 47 - dy};
    if (kind == "left") p = {47 + dy, 47 - dx};
    if (kind == "right") p = {47 - dy, 47 + dx};
  }
  c.polygon(tri, ink);
  return c;
}

canvas game_running() {
  canvas c = game_scene("Neon Drift", kScreenW, kScreenH);
  canvas shade(kScreenW, kScreenH);
  shade.shade([](double, double) { return hex(0x000000, 0.35); });
  c.draw(shade, 0, 0);
  // A controller: body, d-pad, buttons.
  c.round_rect(490, 160, 300, 170, 70, hex(0x2a2e40));
  c.round_frame(490, 160, 300, 170, 70, 3, hex(0x5a6080));
  c.round_rect(540, 230, 70, 22, 4, hex(0xd8dae8));
  c.round_rect(564, 206, 22, 70, 4, hex(0xd8dae8));
  c.circle(700, 226, 15, kOrange);
  c.circle(735, 256, 15, hex(0x60c0ff));
  c.text("A GAME IS RUNNING", 640, 380, 3.0, kWhite, true);
  c.text("This stand-in of the sample console returns in a moment.", 640, 450, 1.4, hex(0xffd690), true);
  return c;
}

canvas splash() {
  canvas c = game_scene("Starlit Harbour", kScreenW, kScreenH);
  canvas shade(kScreenW, kScreenH);
  // The darkening peaks at 45% behind the logo at (640, 330) and falls off with distance squared.
  shade.shade([](double x, double y) {
    const double d = std::hypot(x - 640, y - 330) / 500;
    return hex(0x000000, 0.45 * std::exp(-d * d));
  });
  c.draw(shade, 0, 0);
  c.circle(640, 250, 56, kOrange);
  c.circle(640, 250, 26, hex(0x1a1f3f));
  c.text("ZIRUREZ", 640, 330, 4.0, kWhite, true);
  c.text("retro games, pocket sized", 640, 412, 1.6, hex(0xffd690), true);
  return c;
}

}  // namespace zr::sample
