#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "facade/drawing.h"
#include "tests/image/test_picture.h"
#include "tests/support/guarded_frame.h"
#include "tests/support/picture_files.h"
#include "tests/support/test_support.h"

namespace {

using zr::test::GuardedScreen;
using zr::test::Picture;

TEST(Rect, RawRowsFollowStrideAndByteOffset) {
  GuardedScreen f(8, 3, 0);
  const uint32_t px[4] = {1, 2, 3, 4};
  drawjpgrect(f.frame().pixels + 8, reinterpret_cast<const unsigned char*>(px), 2, 2, 8, 3 * 4);
  EXPECT_EQ(f.at(3, 1), 1u);
  EXPECT_EQ(f.at(4, 1), 2u);
  EXPECT_EQ(f.at(3, 2), 3u);
  EXPECT_EQ(f.at(4, 2), 4u);
  EXPECT_EQ(f.at(2, 1), 0u);
  const unsigned char rgb[6] = {10, 20, 30, 40, 50, 60};
  const unsigned char a[2] = {255, 255};
  drawpngrect(f.frame().pixels, rgb, 2, 1, 8, 6 * 4, a);
  EXPECT_EQ(f.at(6, 0), 0x000A141Eu);
  EXPECT_EQ(f.at(6, 1), 0x0028323Cu);
}

struct Placement {
  int x, y, w, h;
};

// Every placement, blended or copied: the part inside the frame is drawn,
// nothing else in the frame changes, and nothing outside it is written.
TEST(Rect, ClipsToTheFrame) {
  const Placement placements[] = {
      {2, 3, 5, 4},
      {-3, 2, 6, 4},
      {10, -2, 6, 5},
      {13, 9, 6, 6},
      {-4, -4, 30, 30},
      {-100, 0, 5, 5},
      {0, 50, 5, 5},
      {16, 0, 4, 4},
      {0, -4, 4, 4},
      {-5, 5, 5, 2},
      {INT32_MAX - 2, 0, 5, 5},
      {INT32_MIN, INT32_MIN, 5, 5},
      {0, 0, 16, 12},
  };
  for (int kind = 0; kind < 4; ++kind) {
    for (const Placement& p : placements) {
      SCOPED_TRACE(testing::Message()
                   << "kind " << kind << " at " << p.x << "," << p.y << " " << p.w << "x" << p.h);
      GuardedScreen f(16, 12, 0x01020304);
      // 0: blended RGB with alpha 255; 1: converted copy; 2: RGB without alpha;
      // 3: converted, blended with alpha 255.
      Picture pic(p.w, p.h, kind == 0 || kind == 3, kind == 1 || kind == 3);
      pic.bm.pos_x = p.x;
      pic.bm.pos_y = p.y;
      drawrect(&pic.bm);
      EXPECT_TRUE(f.guards_intact());
      for (int y = 0; y < 12; ++y) {
        for (int x = 0; x < 16; ++x) {
          const long long px = static_cast<long long>(x) - p.x;
          const long long py = static_cast<long long>(y) - p.y;
          const bool inside = px >= 0 && py >= 0 && px < p.w && py < p.h;
          uint32_t want =
              inside ? pic.word(static_cast<int>(px), static_cast<int>(py)) : 0x01020304;
          if (inside && (kind == 0 || kind == 3))
            want = (want & 0x00FFFFFF) | 0x01000000;  // byte 3 kept
          ASSERT_EQ(f.at(x, y), want) << x << "," << y;
        }
      }
    }
  }
}

// A converted PNG keeps its alpha plane until it is unloaded (the menu's
// icons, loaded converted by preloadinit): drawing blends its display words
// with it, as the R, G, B of the same picture would blend.
TEST(Rect, ConvertedRecordWithAlphaIsBlended) {
  GuardedScreen f(6, 4, 0x11FF0000);  // byte 3 0x11, red 255, green and blue 0
  Picture pic(3, 2, true, true);
  // Pixel i is R = i, G = 0, B = 0x80; pixel 0 is red 0 and pixel 1 red 1.
  const unsigned char a[6] = {0, 255, 128, 128, 1, 254};
  std::memcpy(pic.bm.alpha_data, a, 6);
  pic.bm.pos_x = 1;
  pic.bm.pos_y = 1;
  drawrect(&pic.bm);
  EXPECT_TRUE(f.guards_intact());
  EXPECT_EQ(f.at(1, 1), 0x11FF0000u);                                   // alpha 0: left
  EXPECT_EQ(f.at(2, 1), (pic.word(1, 0) & 0x00FFFFFFu) | 0x11000000u);  // 255: copied
  // 128: red (2 * 128 + 255 * 127) / 255 = 128, green 0, blue 0x80 * 128 / 255 = 64.
  EXPECT_EQ(f.at(3, 1), 0x11800040u);
  EXPECT_EQ(f.at(1, 2), 0x11800040u);  // red 3: (384 + 32385) / 255 = 128
  EXPECT_EQ(f.at(2, 2), 0x11FE0000u);  // 1: red (4 + 254 * 255) / 255 = 254, blue 128 / 255 = 0
  EXPECT_EQ(f.at(3, 2), 0x1105007Fu);  // 254: red (5 * 254 + 255) / 255 = 5, blue 127
  EXPECT_EQ(f.at(4, 2), 0x11FF0000u);  // beside the picture
  EXPECT_EQ(f.at(0, 0), 0x11FF0000u);
}

// Draws `bm` with drawrect at (x, y) over the frame filled from `under`, and
// gives the frame.
std::vector<uint32_t> drawn(bmap& bm, int x, int y, GuardedScreen& f,
                            const std::vector<uint32_t>& under) {
  std::memcpy(f.frame().pixels, under.data(), under.size() * 4);
  bm.pos_x = x;
  bm.pos_y = y;
  drawrect(&bm);
  EXPECT_TRUE(f.guards_intact());
  return f.pixels();
}

// One PNG with alpha 0, 255 and in between, loaded converted and unconverted:
// every placement, inside the frame and over each of its edges, gives the same
// frame, and that frame is the 3-byte blend's.
TEST(Rect, ConvertedAndUnconvertedLoadsOfOnePngDrawTheSameFrame) {
  zr::test::TempDir dir;
  const int fw = 40, fh = 30;
  GuardedScreen f(fw, fh, 0);
  std::vector<uint32_t> under(static_cast<std::size_t>(fw) * fh);
  for (std::size_t i = 0; i < under.size(); ++i)
    under[i] = static_cast<uint32_t>(i * 0x9E3779B9u) ^ 0x00A05010u;
  const zr::test::Planes expect = zr::test::write_planes_png(
      dir.at("icon.png"), zr::test::make_planes(23, 17, true), {PNG_COLOR_TYPE_RGB_ALPHA, 8});
  bmap rgb{}, converted{};
  ASSERT_EQ(load_image(dir.at("icon.png").c_str(), &rgb, 0, 0, 0), 0);
  ASSERT_EQ(load_image(dir.at("icon.png").c_str(), &converted, 0, 0, 1), 0);
  ASSERT_EQ(converted.rgb_data, nullptr);
  ASSERT_NE(converted.alpha_data, nullptr);

  const int places[][2] = {{0, 0},    {9, 6},   {17, 13}, {-5, 4},  {30, 8},  {3, -9}, {12, 20},
                           {-11, -7}, {25, 22}, {-22, 0}, {39, 29}, {-30, 0}, {0, 30}};
  for (const auto& at : places) {
    SCOPED_TRACE(testing::Message() << "at " << at[0] << "," << at[1]);
    const std::vector<uint32_t> from_rgb = drawn(rgb, at[0], at[1], f, under);
    const std::vector<uint32_t> from_converted = drawn(converted, at[0], at[1], f, under);
    EXPECT_EQ(from_converted, from_rgb);
    for (int y = 0; y < fh; ++y) {
      for (int x = 0; x < fw; ++x) {
        const int px = x - at[0], py = y - at[1];
        const std::size_t i = static_cast<std::size_t>(y) * fw + x;
        uint32_t want = under[i];
        if (px >= 0 && py >= 0 && px < expect.width && py < expect.height) {
          const std::size_t k = static_cast<std::size_t>(py) * expect.width + px;
          const unsigned a = expect.alpha[k];
          auto ch = [&](unsigned s, int shift) {
            return ((s * a + ((want >> shift) & 0xFFu) * (255 - a)) / 255) << shift;
          };
          want = (want & 0xFF000000u) | ch(expect.rgb[k * 3], 16) | ch(expect.rgb[k * 3 + 1], 8) |
                 ch(expect.rgb[k * 3 + 2], 0);
        }
        ASSERT_EQ(from_converted[i], want) << x << "," << y;
      }
    }
  }
  unload_image(&rgb);
  unload_image(&converted);
}

// Pictures with alpha keep only what can show; drawn, each gives the frame
// its whole picture gives, composed here from its planes: at the place it was
// loaded for (drawrect), with its top left at a place of the caller's
// (drawrect_gamelist), and within an area (drawrect_area); over every edge.
TEST(Rect, CroppedPictureDrawsTheFrameOfItsWholePicture) {
  zr::test::TempDir dir;
  const int fw = 40, fh = 30, w = 26, h = 18;
  GuardedScreen f(fw, fh, 0);
  std::vector<uint32_t> under(static_cast<std::size_t>(fw) * fh);
  for (std::size_t i = 0; i < under.size(); ++i) under[i] = static_cast<uint32_t>(i * 0x9E3779B9u) ^ 0x3C000000u;
  // A clear border of its own width on each side, a clear row, a row of one
  // pixel and short rows inside (kept row by row); wholly clear; and edges
  // that all show.
  zr::test::Planes border = zr::test::make_planes(w, h, true), clear = border, edged = border;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * w + x;
      if (x < 3 || x >= w - 5 || y < 2 || y >= h - 4 || y == 9 || (y == 11 && x != 12) || (y >= 12 && x > 8))
        border.alpha[i] = 0;
      clear.alpha[i] = 0;
      if (x == 0 || y == 0 || x == w - 1 || y == h - 1) edged.alpha[i] = 255;
    }
  }
  // The frame the whole picture gives with its top left at (x, y), in `area`.
  auto whole = [&](const zr::test::Planes& p, int x, int y, const zr::rect& area) {
    std::vector<uint32_t> want = under;
    for (int py = 0; py < h; ++py) {
      for (int px = 0; px < w; ++px) {
        const int fx = x + px, fy = y + py;
        if (fx < std::max(0, area.x0) || fy < std::max(0, area.y0) || fx >= std::min(fw, area.x1) ||
            fy >= std::min(fh, area.y1))
          continue;
        uint32_t& d = want[static_cast<std::size_t>(fy) * fw + fx];
        const std::size_t k = static_cast<std::size_t>(py) * w + px;
        const unsigned a = p.alpha[k];
        auto ch = [&](unsigned src, int shift) {
          return ((src * a + ((d >> shift) & 0xFFu) * (255 - a)) / 255) << shift;
        };
        d = (d & 0xFF000000u) | ch(p.rgb[k * 3], 16) | ch(p.rgb[k * 3 + 1], 8) | ch(p.rgb[k * 3 + 2], 0);
      }
    }
    return want;
  };
  const struct {
    const char* name;
    const zr::test::Planes& planes;
  } pictures[] = {{"border", border}, {"clear", clear}, {"edged", edged}};
  const int places[][2] = {{0, 0}, {7, 5}, {-6, -3}, {25, 20}, {-4, 16}, {-30, 0}};
  const zr::rect all{0, 0, fw, fh}, part{5, 4, 21, 13};
  for (const auto& pic : pictures) {
    const std::string path = dir.at(std::string(pic.name) + ".png");
    const zr::test::Planes expect = zr::test::write_planes_png(path, pic.planes, {PNG_COLOR_TYPE_RGB_ALPHA, 8});
    for (unsigned char convert : {0, 1}) {
      for (const auto& at : places) {
        SCOPED_TRACE(testing::Message() << pic.name << (convert ? " converted" : "") << " at " << at[0] << "," << at[1]);
        bmap bm{};
        ASSERT_EQ(load_image(path.c_str(), &bm, at[0], at[1], convert), 0);
        ASSERT_TRUE(&pic.planes != &border || bm.rows);  // drawn from its rows' spans
        std::memcpy(f.frame().pixels, under.data(), under.size() * 4);
        drawrect(&bm);
        EXPECT_EQ(f.pixels(), whole(expect, at[0], at[1], all));
        std::memcpy(f.frame().pixels, under.data(), under.size() * 4);
        drawrect_area(&bm, part);
        EXPECT_EQ(f.pixels(), whole(expect, at[0], at[1], part));
        std::memcpy(f.frame().pixels, under.data(), under.size() * 4);
        drawrect_gamelist(&bm, at[1], at[0]);
        EXPECT_EQ(f.pixels(), whole(expect, at[1], at[0], all));
        EXPECT_TRUE(f.guards_intact());
        unload_image(&bm);
      }
    }
  }
}

// The owner's menu: a full-frame icon at (0, 0), transparent but over its
// slot, loaded converted as preloadinit loads it, leaves the background
// around the slot. Drawn full screen, what it keeps is copied opaque at its
// place; loaded for a full-screen copy, it is copied whole.
TEST(Rect, FullFrameConvertedIconShowsTheBackgroundAroundItsSlot) {
  zr::test::TempDir dir;
  const int fw = 64, fh = 36;
  GuardedScreen f(fw, fh, 0);
  zr::test::Planes icon = zr::test::make_planes(fw, fh, true);
  for (int y = 0; y < fh; ++y)
    for (int x = 0; x < fw; ++x)
      if (x < 20 || x >= 44 || y < 10 || y >= 26)
        icon.alpha[static_cast<std::size_t>(y) * fw + x] = 0;
  const zr::test::Planes expect =
      zr::test::write_planes_png(dir.at("game_3.png"), icon, {PNG_COLOR_TYPE_RGB_ALPHA, 8});
  bmap bm{};
  ASSERT_EQ(load_image(dir.at("game_3.png").c_str(), &bm, 0, 0, 1), 0);
  const uint32_t background = 0xFF336699u;
  drawcolor(background);
  drawrect(&bm);
  for (int y = 0; y < fh; ++y) {
    for (int x = 0; x < fw; ++x) {
      const std::size_t k = static_cast<std::size_t>(y) * fw + x;
      if (expect.alpha[k] == 0) {
        ASSERT_EQ(f.at(x, y), background) << x << "," << y;
      } else if (expect.alpha[k] == 255) {
        const unsigned char* c = &expect.rgb[k * 3];
        ASSERT_EQ(f.at(x, y), 0xFF000000u | (c[0] << 16) | (c[1] << 8) | c[2]) << x << "," << y;
      }
    }
  }
  auto opaque = [&](std::size_t k) {
    const unsigned char* c = &expect.rgb[k * 3];
    return 0xFF000000u | (c[0] << 16) | (c[1] << 8) | c[2];
  };
  drawcolor(background);
  drawfullscreen(&bm);
  for (int y = 0; y < fh; ++y) {
    for (int x = 0; x < fw; ++x) {
      const std::size_t k = static_cast<std::size_t>(y) * fw + x;
      if (x < 20 || x >= 44 || y < 10 || y >= 26) {
        ASSERT_EQ(f.at(x, y), background) << x << "," << y;
      } else if (expect.alpha[k] != 0) {
        ASSERT_EQ(f.at(x, y), opaque(k)) << x << "," << y;
      }
    }
  }
  unload_image(&bm);
  ASSERT_EQ(load_fullscreen_image(dir.at("game_3.png").c_str(), &bm), 0);
  drawcolor(background);
  drawfullscreen(&bm);
  for (int k = 0; k < fw * fh; ++k) ASSERT_EQ(f.frame().pixels[k], opaque(static_cast<std::size_t>(k))) << k;
  unload_image(&bm);
}

TEST(Rect, GamelistDrawsAtItsOwnPositionAndLeavesTheRecords) {
  GuardedScreen f(10, 10, 0);
  Picture pic(2, 2, false, true);
  pic.bm.pos_x = 0;
  pic.bm.pos_y = 0;
  drawrect_gamelist(&pic.bm, 5, 6);
  EXPECT_EQ(f.at(5, 6), pic.word(0, 0));
  EXPECT_EQ(f.at(6, 7), pic.word(1, 1));
  EXPECT_EQ(f.at(0, 0), 0u);
  EXPECT_EQ(pic.bm.pos_x, 0);
  EXPECT_EQ(pic.bm.pos_y, 0);
}

TEST(Rect, EmptyRecordsAndNoFrameDrawNothing) {
  GuardedScreen f(8, 8, 5);
  bmap empty{};
  empty.width = 4;
  empty.height = 4;
  drawrect(&empty);
  drawrect_gamelist(&empty, 0, 0);
  drawfullscreen(&empty);
  drawrect(nullptr);
  drawfullscreen(nullptr);
  Picture zero(1, 1, false, true);
  zero.bm.width = 0;
  drawrect(&zero.bm);
  drawfullscreen(&zero.bm);
  EXPECT_EQ(f.pixels(), std::vector<uint32_t>(64, 5));

  Picture pic(8, 8, false, true);
  deinitfb();  // the screen down, as while a game has the display
  drawrect(&pic.bm);
  drawfullscreen(&pic.bm);
  drawcolor(0);
}

TEST(FullScreen, CopiesFromTheTopLeftWithinTheFrame) {
  {
    GuardedScreen f(6, 4, 9);
    Picture pic(6, 3, false, true);
    pic.bm.pos_x = 2;
    pic.bm.pos_y = 1;
    drawfullscreen(&pic.bm);
    EXPECT_EQ(f.at(0, 0), pic.word(0, 0));
    EXPECT_EQ(f.at(5, 2), pic.word(5, 2));
    EXPECT_EQ(f.at(0, 3), 9u);
  }
  {
    // Wider and taller than the frame: only what fits; narrower: rows stay apart.
    GuardedScreen f(6, 4, 9);
    Picture big(9, 7, false, true);
    drawfullscreen(&big.bm);
    EXPECT_TRUE(f.guards_intact());
    EXPECT_EQ(f.at(5, 3), big.word(5, 3));
    Picture narrow(3, 2, false, true);
    drawfullscreen(&narrow.bm);
    EXPECT_EQ(f.at(0, 1), narrow.word(0, 1));
    EXPECT_EQ(f.at(3, 1), big.word(3, 1));
  }
  {
    // An RGB record is not display pixels: it is not copied as if it were.
    GuardedScreen f(6, 4, 9);
    Picture rgb(6, 4, true, false);
    drawfullscreen(&rgb.bm);
    EXPECT_EQ(f.pixels(), std::vector<uint32_t>(24, 9));
  }
}

TEST(Fill, ColourReachesEveryPixelAndNoFurther) {
  GuardedScreen f(7, 5);
  drawcolor(0xFF000000);
  EXPECT_EQ(f.pixels(), std::vector<uint32_t>(35, 0xFF000000));
  EXPECT_TRUE(f.guards_intact());
}

TEST(PreShowPage, ShowsThePictureOrLeavesTheFrame) {
  zr::test::TempDir dir;
  GuardedScreen f(12, 6, 3);
  {
    zr::test::CaptureStderr err;
    preshowpage(dir.at("none.png").c_str());
    const std::string p = dir.at("none.png");
    EXPECT_EQ(err.text(), p + ": Unable to access file or file format unknown.\nload_image [" + p +
                              "] failed\n");
  }
  EXPECT_EQ(f.pixels(), std::vector<uint32_t>(72, 3));

  const zr::test::Planes expect = zr::test::write_planes_png(
      dir.at("p.png"), zr::test::make_planes(12, 6, true), {PNG_COLOR_TYPE_RGB_ALPHA, 8});
  preshowpage(dir.at("p.png").c_str());
  for (int i = 0; i < 72; ++i) {
    const unsigned char* c = &expect.rgb[i * 3];
    ASSERT_EQ(f.frame().pixels[i], 0xFF000000u | (c[0] << 16) | (c[1] << 8) | c[2]) << i;
  }
}

}  // namespace
