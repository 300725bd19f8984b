// The surface engine: blending, the four rotations, overscan, fills, copies,
// text placement, and targets it must never write into.
#include <gtest/gtest.h>

#include <algorithm>

#include "facade/drawing.h"
#include "tests/support/test_support.h"
#include "tests/text/text_test_util.h"

namespace {

using zr::test::CaptureStdout;
using zr::test::MemoryFrame;

constexpr uint32_t kBg = 0xFF102030;

struct Mask {
  Mask(int w, int h, std::vector<uint8_t> v) : bytes(std::move(v)), surface{w, h, w, 1, bytes.data()} {}
  std::vector<uint8_t> bytes;
  gr_surface surface;
};

class Surface : public ::testing::Test {
 protected:
  void init(MemoryFrame& f) {
    CaptureStdout quiet;  // the font loader's lines
    gr_init(f.width, f.height, f.row_pixels * 4, 32, f.pixels.data());
  }
  void TearDown() override {
    gr_exit();
    gr_set_overscan(0, 0);
    gr_color(255, 255, 255, 255);
  }
  zr::test::StagedRoot root;  // no font file: the built-in font
};

TEST_F(Surface, BlendFollowsCoverageAndColourAlpha) {
  MemoryFrame f(8, 1, 0xFF000000);
  init(f);
  Mask full(1, 1, {255}), half(1, 1, {128}), two(2, 1, {255, 0});
  f.at(7, 0) = kBg;
  gr_color(0x11, 0x22, 0x33, 255);
  gr_texticon(6, 0, &two.surface);
  EXPECT_EQ(f.at(6, 0), 0xFF112233u);  // full coverage stores the colour word
  EXPECT_EQ(f.at(7, 0), kBg);          // none leaves the pixel

  gr_color(0, 255, 0, 255);
  gr_texticon(0, 0, &half.surface);
  EXPECT_EQ(f.at(0, 0), 0xFF008000u);  // (0 * 127 + 255 * 128) / 255 = 128
  gr_color(0, 255, 0, 128);
  gr_texticon(1, 0, &full.surface);
  EXPECT_EQ(f.at(1, 0), 0x80008000u);  // colour alpha scales the coverage
  gr_texticon(2, 0, &half.surface);
  EXPECT_EQ(f.at(2, 0), 0x80004000u);  // both: 128 * 128 / 255 = 64

  gr_color(255, 255, 255, 0);  // fully transparent: nothing at all
  gr_text(gr_sys_font(), 0, 0, "A", 0);
  gr_fill(0, 0, 8, 1);
  EXPECT_EQ(f.at(3, 0), 0xFF000000u);
}

// Where logical (x, y) lands on a w x h target.
std::pair<int, int> physical(int rotation, int x, int y, int w, int h) {
  switch (rotation) {
    case 1: return {w - 1 - y, x};          // right: logical x runs down
    case 2: return {w - 1 - x, h - 1 - y};  // upside down
    case 3: return {y, h - 1 - x};          // left: logical x runs up
    default: return {x, y};
  }
}

TEST_F(Surface, EachRotationMapsAndStepsBlitsIconsAndFills) {
  constexpr int W = 6, H = 4;
  for (int r = 0; r < 4; ++r) {
    SCOPED_TRACE("rotation " + std::to_string(r));
    MemoryFrame f(W, H, 0xFF000000, 3);  // padded rows: rows step by row pixels
    init(f);
    gr_rotate(r);
    EXPECT_EQ(gr_fb_width(), r % 2 ? H : W);
    EXPECT_EQ(gr_fb_height(), r % 2 ? W : H);

    uint32_t src[6] = {1, 2, 3, 4, 5, 6};
    gr_surface block{3, 2, 12, 4, reinterpret_cast<unsigned char*>(src)};
    gr_blit(&block, 0, 0, 3, 2, 0, 1);
    Mask icon(1, 2, {10, 20});  // white over black: gray of the coverage
    gr_texticon(3, 0, &icon.surface);
    gr_fill(0, 0, 2, 1);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) {
        auto [px, py] = physical(r, x, 1 + y, W, H);
        EXPECT_EQ(f.at(px, py), src[y * 3 + x]) << "blit " << x << "," << y;
      }
    for (int y = 0; y < 2; ++y) {
      auto [px, py] = physical(r, 3, y, W, H);
      EXPECT_EQ(f.at(px, py), 0xFF000000u | icon.bytes[y] * 0x010101u) << "icon " << y;
    }
    for (int x = 0; x < 2; ++x) {
      auto [px, py] = physical(r, x, 0, W, H);
      EXPECT_EQ(f.at(px, py), 0xFFFFFFFFu) << "fill " << x;
    }
    EXPECT_EQ(f.changed(), 10u);  // padding and the rest untouched
  }
}

TEST_F(Surface, EdgesFollowRotationAndOverscan) {
  MemoryFrame f(10, 8, kBg);
  init(f);
  Mask dot(1, 1, {255});
  gr_rotate(1);  // logical size 8 x 10
  gr_texticon(7, 9, &dot.surface);
  gr_texticon(8, 0, &dot.surface);
  gr_texticon(0, 10, &dot.surface);
  gr_texticon(-1, 0, &dot.surface);
  EXPECT_EQ(f.changed(), 1u);

  gr_rotate(0);
  gr_set_overscan(2, 1);
  EXPECT_EQ(gr_fb_width(), 6);
  EXPECT_EQ(gr_fb_height(), 6);
  gr_fill(0, 0, 1, 1);
  EXPECT_EQ(f.at(2, 1), 0xFFFFFFFFu);
  gr_fill(8, 0, 9, 1);  // pushed to x = 10 by the margin
  EXPECT_EQ(f.changed(), 2u);
  gr_rotate(3);
  EXPECT_EQ(gr_fb_width(), 8 - 2);
  EXPECT_EQ(gr_fb_height(), 10 - 4);

  gr_rotate(4);
  CaptureStdout out;
  gr_fill(0, 0, 2, 2);
  gr_texticon(0, 0, &dot.surface);
  EXPECT_EQ(out.text(), "invalid rotation 4invalid rotation 4");
  EXPECT_EQ(f.changed(), 2u);
}

TEST_F(Surface, ClearFillAndBlitCoverExactlyTheirArea) {
  MemoryFrame f(5, 3, kBg, 2);
  init(f);
  gr_rotate(1);
  gr_color(0x12, 0x34, 0x56, 0);  // stored as it is, rotation ignored
  gr_clear();
  EXPECT_EQ(f.changed(), 15u);
  EXPECT_EQ(f.at(4, 2), 0x00123456u);
  EXPECT_EQ(f.at(5, 2), kBg);  // row padding kept

  MemoryFrame g(8, 4, 0xFF000000);
  init(g);
  gr_color(0x7F, 0x7F, 0x7F, 0x7F);  // one block fill
  gr_clear();
  EXPECT_EQ(g.pixels, std::vector<uint32_t>(32, 0x7F7F7F7F));
  gr_color(0, 0, 255, 128);
  gr_fill(2, 1, 5, 3);
  // red, green 127 * 127 / 255 = 63; blue (127 * 127 + 255 * 128) / 255 = 191
  EXPECT_EQ(g.at(2, 1), 0x803F3FBFu);
  EXPECT_EQ(std::count(g.pixels.begin(), g.pixels.end(), 0x803F3FBFu), 6);
  EXPECT_EQ(g.at(5, 1), 0x7F7F7F7Fu);
  gr_fill(6, 0, 9, 2);  // crosses the edge: nothing
  EXPECT_EQ(g.at(7, 0), 0x7F7F7F7Fu);

  uint32_t src[12];
  for (uint32_t i = 0; i < 12; ++i) src[i] = 0xA0 + i;
  gr_surface s{4, 3, 16, 4, reinterpret_cast<unsigned char*>(src)};
  MemoryFrame h(8, 4, kBg, 1);
  init(h);
  gr_blit(&s, 1, 1, 2, 2, 5, 2);
  EXPECT_EQ(h.at(5, 2), src[5]);
  EXPECT_EQ(h.at(6, 3), src[10]);
  // Blocks past the target's edge, past the source's right or bottom edge,
  // or of negative size copy nothing.
  gr_blit(&s, 0, 0, 4, 3, 5, 2);
  gr_blit(&s, 2, 0, 4, 3, 0, 0);
  gr_blit(&s, 0, 2, 2, 2, 0, 0);
  gr_blit(&s, 0, 0, -2, 1, 3, 0);
  EXPECT_EQ(h.changed(), 4u);

  uint8_t bytes[16] = {};
  gr_surface one{2, 2, 2, 1, bytes}, four{2, 2, 8, 4, bytes};
  gr_font_info bad{&four, 1, 1};
  CaptureStdout out;
  gr_blit(&one, 0, 0, 1, 1, 0, 0);
  gr_texticon(0, 0, &four);
  gr_text(&bad, 0, 0, "A", 0);
  EXPECT_EQ(out.text(),
            "gr_blit: source has wrong format\ngr_texticon: source has wrong format\n"
            "gr_text: font has wrong format\n");
  EXPECT_EQ(h.changed(), 4u);
}

// Draws `text` at (x, y) with `bold` into a fresh 35 x 20 frame.
std::vector<uint32_t> drawn(const char* text, int x, int y, unsigned char bold = 0) {
  MemoryFrame f(35, 20, kBg);
  {
    CaptureStdout quiet;
    gr_init(35, 20, 35 * 4, 32, f.pixels.data());
  }
  gr_text(gr_sys_font(), x, y, text, bold);
  return f.pixels;
}

TEST_F(Surface, TextPlacementAndSubstitution) {
  const std::vector<uint32_t> blank(35 * 20, kBg);
  EXPECT_NE(drawn("???", 0, 0), blank);
  EXPECT_EQ(drawn("\x0a\x7f\xc3", 0, 0), drawn("???", 0, 0));
  EXPECT_EQ(drawn("ABCD", 0, 0), drawn("ABC", 0, 0));  // D does not fit
  EXPECT_EQ(drawn("ABC", -1, 0), blank);
  EXPECT_EQ(drawn("ABC", 0, 3), blank);                 // 3 + 18 > 20
  EXPECT_EQ(drawn("Ab", 0, 0, 1), drawn("Ab", 0, 0));   // no bold row
  EXPECT_EQ(gr_measure(gr_sys_font(), "abc"), 30);
  EXPECT_EQ(gr_get_width(nullptr), 0u);
}

// A target that is not 32 bits per pixel, or whose rows are shorter than its
// width, would be written past its end: it is described but never drawn into.
TEST_F(Surface, TargetsThatWouldOverflowAreNeverWritten) {
  Mask dot(1, 1, {255});
  auto scribble = [&] {
    gr_color(0, 0, 0, 255);
    gr_clear();
    gr_color(255, 255, 255, 255);
    gr_clear();
    gr_fill(0, 0, 40, 20);
    gr_text(gr_sys_font(), 0, 0, "ABCD", 0);
    gr_texticon(39, 19, &dot.surface);
  };
  for (int row_bytes : {80, 160}) {  // 16-bit rows, then rows wide enough for 32 bits
    std::vector<uint16_t> px(size_t(row_bytes / 2) * 20, 0x1234);
    CaptureStdout out;
    EXPECT_EQ(gr_init(40, 20, row_bytes, 16, px.data()), 0);
    EXPECT_NE(out.text().find("gr_init: Only 4-byte pixel formats supported\n"), std::string::npos);
    scribble();
    EXPECT_EQ(px, std::vector<uint16_t>(px.size(), 0x1234));
  }
  std::vector<uint32_t> px(40 * 4, kBg);
  {
    CaptureStdout quiet;
    gr_init(40, 20, 8 * 4, 32, px.data());  // rows of 8 pixels for a width of 40
  }
  scribble();
  EXPECT_EQ(px, std::vector<uint32_t>(px.size(), kBg));
}

TEST_F(Surface, ReinitReplacesTargetAndFontAndKeepsTheColour) {
  MemoryFrame a(40, 20, kBg), b(40, 20, kBg);
  init(a);
  gr_rotate(2);
  gr_color(1, 2, 3, 255);
  init(b);  // the first target and font are released (ASan sees a leak)
  gr_fill(0, 0, 1, 1);
  EXPECT_EQ(b.at(0, 0), 0xFF010203u);  // colour kept, rotation back to 0
  EXPECT_EQ(a.changed(), 0u);
  gr_exit();
  EXPECT_EQ(gr_sys_font(), nullptr);
  EXPECT_EQ(gr_fb_width(), 0);
  gr_clear();
  EXPECT_EQ(b.changed(), 1u);
}

}  // namespace
