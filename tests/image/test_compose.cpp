#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "image/processdisp.h"
#include "tests/image/frame_fixture.h"
#include "tests/support/picture_files.h"
#include "tests/support/test_support.h"

namespace {

using zr::test::GuardedFrame;

TEST(Rect, RawRowsFollowStrideAndByteOffset) {
  GuardedFrame f(8, 3, 0);
  const uint32_t px[4] = {1, 2, 3, 4};
  drawjpgrect(g_fb.buffer + 8, reinterpret_cast<const unsigned char*>(px), 2, 2, 8, 3 * 4);
  EXPECT_EQ(f.at(3, 1), 1u);
  EXPECT_EQ(f.at(4, 1), 2u);
  EXPECT_EQ(f.at(3, 2), 3u);
  EXPECT_EQ(f.at(4, 2), 4u);
  EXPECT_EQ(f.at(2, 1), 0u);
  const unsigned char rgb[6] = {10, 20, 30, 40, 50, 60};
  const unsigned char a[2] = {255, 255};
  drawpngrect(g_fb.buffer, rgb, 2, 1, 8, 6 * 4, a);
  EXPECT_EQ(f.at(6, 0), 0x000A141Eu);
  EXPECT_EQ(f.at(6, 1), 0x0028323Cu);
}

// A record with known pixels, without files.
struct Picture {
  bmap bm{};
  Picture(int w, int h, bool with_alpha, bool convert) {
    bm.width = w;
    bm.height = h;
    const std::size_t n = static_cast<std::size_t>(w) * h;
    auto* rgb = static_cast<unsigned char*>(std::malloc(n * 3));
    for (std::size_t i = 0; i < n; ++i) {
      rgb[i * 3] = static_cast<unsigned char>(i);
      rgb[i * 3 + 1] = static_cast<unsigned char>(i >> 8);
      rgb[i * 3 + 2] = 0x80;
    }
    if (with_alpha) bm.alpha_data = static_cast<unsigned char*>(std::malloc(n));
    if (with_alpha) std::memset(bm.alpha_data, 255, n);
    if (convert) {
      int cpp;
      bm.fb_data = convertRGB2FB(rgb, n, 32, &cpp);
      std::free(rgb);
    } else {
      bm.rgb_data = bm.fb_data = rgb;
    }
  }
  ~Picture() { unload_image(&bm); }
  // The frame word picture pixel (x, y) must become.
  uint32_t word(int x, int y) const {
    const std::size_t i = static_cast<std::size_t>(y) * bm.width + x;
    return 0xFF000000u | ((i & 0xFF) << 16) | (((i >> 8) & 0xFF) << 8) | 0x80;
  }
};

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
  for (int kind = 0; kind < 3; ++kind) {
    for (const Placement& p : placements) {
      SCOPED_TRACE(testing::Message()
                   << "kind " << kind << " at " << p.x << "," << p.y << " " << p.w << "x" << p.h);
      GuardedFrame f(16, 12, 0x01020304);
      // 0: blended RGB with alpha 255; 1: converted copy; 2: RGB without alpha.
      Picture pic(p.w, p.h, kind == 0, kind == 1);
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
          if (inside && kind == 0) want = (want & 0x00FFFFFF) | 0x01000000;  // byte 3 kept
          ASSERT_EQ(f.at(x, y), want) << x << "," << y;
        }
      }
    }
  }
}

// A converted background keeps its alpha plane until it is unloaded; its
// pixels are display words, so drawing copies them rather than reading them
// as R, G, B bytes.
TEST(Rect, ConvertedRecordWithAlphaIsCopied) {
  GuardedFrame f(6, 4, 0);
  Picture pic(3, 2, true, true);
  std::memset(pic.bm.alpha_data, 128, 6);
  pic.bm.pos_x = 1;
  pic.bm.pos_y = 1;
  drawrect(&pic.bm);
  EXPECT_EQ(f.at(1, 1), pic.word(0, 0));
  EXPECT_EQ(f.at(3, 2), pic.word(2, 1));
  EXPECT_EQ(f.at(4, 2), 0u);
}

TEST(Rect, GamelistDrawsAtItsOwnPositionAndLeavesTheRecords) {
  GuardedFrame f(10, 10, 0);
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
  GuardedFrame f(8, 8, 5);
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
  g_fb.buffer = nullptr;
  drawrect(&pic.bm);
  drawfullscreen(&pic.bm);
  drawcolor(0);
}

TEST(FullScreen, CopiesFromTheTopLeftWithinTheFrame) {
  {
    GuardedFrame f(6, 4, 9);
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
    GuardedFrame f(6, 4, 9);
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
    GuardedFrame f(6, 4, 9);
    Picture rgb(6, 4, true, false);
    drawfullscreen(&rgb.bm);
    EXPECT_EQ(f.pixels(), std::vector<uint32_t>(24, 9));
  }
}

TEST(Fill, ColourReachesEveryPixelAndNoFurther) {
  GuardedFrame f(7, 5);
  drawcolor(0xFF000000);
  EXPECT_EQ(f.pixels(), std::vector<uint32_t>(35, 0xFF000000));
  EXPECT_TRUE(f.guards_intact());
}

TEST(PreShowPage, ShowsThePictureOrLeavesTheFrame) {
  zr::test::TempDir dir;
  GuardedFrame f(12, 6, 3);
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
    ASSERT_EQ(g_fb.buffer[i], 0xFF000000u | (c[0] << 16) | (c[1] << 8) | c[2]) << i;
  }
}

}  // namespace
