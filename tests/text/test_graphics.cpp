// The surface engine: blending, the four rotations, overscan, clear, fill,
// blit, icons and text placement, and targets it must not write into.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "tests/support/test_support.h"
#include "tests/text/text_test_util.h"
#include "text/graphics.h"

namespace {

using zr::test::CaptureStdout;
using zr::test::Frame;

constexpr uint32_t kBg = 0xFF102030;

struct Mask {
  Mask(int w, int h, std::vector<uint8_t> v) : bytes(std::move(v)) {
    surface = {w, h, w, 1, bytes.data()};
  }
  std::vector<uint8_t> bytes;
  gr_surface surface{};
};

class Surface : public ::testing::Test {
 protected:
  void init(Frame& f) {
    CaptureStdout quiet;  // the font lines
    ASSERT_EQ(gr_init(f.width, f.height, f.row_pixels * 4, 32, f.pixels.data()), 0);
  }
  void TearDown() override {
    gr_exit();
    gr_set_overscan(0, 0);
    gr_color(255, 255, 255, 255);
  }
  static size_t changed(const Frame& f, uint32_t bg) {
    size_t n = 0;
    for (uint32_t p : f.pixels) n += p != bg;
    return n;
  }
  zr::test::StagedRoot root;  // no font file: the built-in font
};

// Where logical (x, y) lands on a w x h target, per rotation.
std::pair<int, int> physical(int r, int x, int y, int w, int h) {
  switch (r) {
    case 1: return {w - 1 - y, x};          // right: logical x runs down the screen
    case 2: return {w - 1 - x, h - 1 - y};  // upside down
    case 3: return {y, h - 1 - x};          // left: logical x runs up the screen
    default: return {x, y};
  }
}

TEST_F(Surface, BlendFollowsCoverageAndColourAlpha) {
  Frame f(8, 2, kBg);
  init(f);
  Mask mask(2, 1, {255, 0});

  gr_color(255, 255, 255, 255);
  gr_texticon(0, 0, &mask.surface);
  EXPECT_EQ(f.at(0, 0), 0xFFFFFFFFu);
  EXPECT_EQ(f.at(1, 0), kBg);  // coverage 0 leaves the frame alone

  // Full coverage stores the whole colour word, its alpha byte included.
  Mask full(1, 1, {255});
  gr_color(0x11, 0x22, 0x33, 255);
  gr_texticon(2, 0, &full.surface);
  EXPECT_EQ(f.at(2, 0), 0xFF112233u);

  f.at(3, 0) = 0xFF000000;
  Mask half(1, 1, {128});
  gr_color(0, 255, 0, 255);
  gr_texticon(3, 0, &half.surface);
  EXPECT_EQ(f.at(3, 0), 0xFF008000u);  // (0 * 127 + 255 * 128) / 255 = 128

  // Colour alpha 128 scales coverage 255 to 128; the top byte is the colour's.
  f.at(4, 0) = 0xFF000000;
  gr_color(0, 255, 0, 128);
  gr_texticon(4, 0, &full.surface);
  EXPECT_EQ(f.at(4, 0), 0x80008000u);

  // Both scale: 128 * 128 / 255 = 64.
  f.at(5, 0) = 0xFF000000;
  gr_texticon(5, 0, &half.surface);
  EXPECT_EQ(f.at(5, 0), 0x80004000u);
}

TEST_F(Surface, TransparentColourDrawsNothing) {
  Frame f(40, 20, kBg);
  init(f);
  gr_color(255, 255, 255, 0);
  gr_text(gr_sys_font(), 0, 0, "AB", 0);
  gr_fill(0, 0, 40, 20);
  EXPECT_EQ(changed(f, kBg), 0u);
}

TEST_F(Surface, EachRotationMapsAndStepsAsItsTableSays) {
  constexpr int W = 6, H = 4;
  for (int r = 0; r < 4; ++r) {
    SCOPED_TRACE("rotation " + std::to_string(r));
    // Padding after each row checks that rows step by row pixels, not width.
    Frame f(W, H, kBg, 3);
    init(f);
    gr_rotate(r);
    EXPECT_EQ(gr_fb_width(), r % 2 ? H : W);
    EXPECT_EQ(gr_fb_height(), r % 2 ? W : H);

    // Blit: pixels copied one by one from a 3 x 2 block.
    std::array<uint32_t, 6> src = {1, 2, 3, 4, 5, 6};
    gr_surface s{3, 2, 12, 4, reinterpret_cast<unsigned char*>(src.data())};
    gr_blit(&s, 0, 0, 3, 2, 0, 1);
    for (int y = 0; y < 2; ++y) {
      for (int x = 0; x < 3; ++x) {
        auto [px, py] = physical(r, x, 1 + y, W, H);
        EXPECT_EQ(f.at(px, py), src[size_t(y) * 3 + x]) << "blit " << x << "," << y;
      }
    }
    EXPECT_EQ(changed(f, kBg), 6u);

    // Icon: coverage c over black with white gives gray c.
    Frame g(W, H, 0xFF000000, 3);
    init(g);
    gr_rotate(r);
    Mask m(2, 3, {10, 20, 30, 40, 50, 60});
    gr_texticon(1, 0, &m.surface);
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < 2; ++x) {
        auto [px, py] = physical(r, 1 + x, y, W, H);
        uint32_t c = m.bytes[size_t(y) * 2 + x];
        EXPECT_EQ(g.at(px, py), 0xFF000000u | c * 0x010101u) << "icon " << x << "," << y;
      }
    }
    EXPECT_EQ(changed(g, 0xFF000000), 6u);

    // Fill: the logical rectangle [1, 3) x [2, 4).
    Frame h(W, H, kBg, 3);
    init(h);
    gr_rotate(r);
    gr_fill(1, 2, 3, 4);
    for (int y = 2; y < 4; ++y) {
      for (int x = 1; x < 3; ++x) {
        auto [px, py] = physical(r, x, y, W, H);
        EXPECT_EQ(h.at(px, py), 0xFFFFFFFFu) << "fill " << x << "," << y;
      }
    }
    EXPECT_EQ(changed(h, kBg), 4u);
    // Padding is never written.
    for (int y = 0; y < H; ++y)
      for (int x = W; x < W + 3; ++x) EXPECT_EQ(h.at(x, y), kBg);
  }
}

TEST_F(Surface, LogicalEdgesFollowTheRotation) {
  Frame f(6, 4, kBg);
  init(f);
  Mask dot(1, 1, {255});
  gr_rotate(1);  // logical size 4 x 6
  gr_texticon(3, 5, &dot.surface);
  EXPECT_EQ(changed(f, kBg), 1u);
  gr_texticon(4, 0, &dot.surface);  // x = 4 is past the logical width
  gr_texticon(0, 6, &dot.surface);
  gr_texticon(-1, 0, &dot.surface);
  EXPECT_EQ(changed(f, kBg), 1u);
}

TEST_F(Surface, InvalidRotationIsReportedAndDrawsNothing) {
  Frame f(40, 20, kBg);
  init(f);
  gr_rotate(4);
  CaptureStdout out;
  gr_fill(0, 0, 2, 2);
  gr_text(gr_sys_font(), 0, 0, "A", 0);
  EXPECT_EQ(out.text(), "invalid rotation 4invalid rotation 4");
  EXPECT_EQ(changed(f, kBg), 0u);
}

TEST_F(Surface, OverscanShiftsDrawingAndShrinksTheSize) {
  Frame f(10, 8, kBg);
  init(f);
  gr_set_overscan(2, 1);
  EXPECT_EQ(gr_fb_width(), 6);
  EXPECT_EQ(gr_fb_height(), 6);
  gr_fill(0, 0, 1, 1);
  EXPECT_EQ(f.at(2, 1), 0xFFFFFFFFu);
  EXPECT_EQ(changed(f, kBg), 1u);
  gr_rotate(1);
  EXPECT_EQ(gr_fb_width(), 8 - 2);
  EXPECT_EQ(gr_fb_height(), 10 - 4);
  // The edge test does not know the margin: a block pushed past it draws nothing.
  gr_rotate(0);
  gr_fill(8, 0, 9, 1);  // lands at x = 10
  EXPECT_EQ(changed(f, kBg), 1u);
}

TEST_F(Surface, ClearStoresTheColourEverywhere) {
  {
    Frame f(5, 3, kBg);
    init(f);
    gr_color(0x7F, 0x7F, 0x7F, 0x7F);  // one block fill
    gr_clear();
    EXPECT_EQ(changed(f, 0x7F7F7F7F), 0u);
  }
  {
    Frame f(5, 3, kBg, 2);
    init(f);
    gr_rotate(1);                       // ignored
    gr_color(0x12, 0x34, 0x56, 0);      // stored, not blended
    gr_clear();
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < 5; ++x) EXPECT_EQ(f.at(x, y), 0x00123456u);
      for (int x = 5; x < 7; ++x) EXPECT_EQ(f.at(x, y), kBg);  // row padding kept
    }
  }
}

TEST_F(Surface, FillCoversHalfOpenRectangleOrNothing) {
  Frame f(10, 6, 0xFF000000);
  init(f);
  gr_color(0, 0, 255, 128);
  gr_fill(2, 1, 5, 3);
  EXPECT_EQ(changed(f, 0xFF000000), 6u);
  EXPECT_EQ(f.at(2, 1), 0x80000080u);
  EXPECT_EQ(f.at(4, 2), 0x80000080u);
  EXPECT_EQ(f.at(5, 2), 0xFF000000u);
  gr_fill(8, 0, 11, 2);   // crosses the right edge
  gr_fill(-1, 0, 2, 2);   // starts left of the frame
  EXPECT_EQ(changed(f, 0xFF000000), 6u);
}

TEST_F(Surface, BlitCopiesOnlyBlocksInsideSourceAndTarget) {
  Frame f(8, 4, kBg, 1);
  init(f);
  std::vector<uint32_t> px(4 * 3);
  for (size_t i = 0; i < px.size(); ++i) px[i] = uint32_t(0xA0 + i);
  gr_surface s{4, 3, 16, 4, reinterpret_cast<unsigned char*>(px.data())};
  gr_blit(&s, 1, 1, 2, 2, 5, 2);
  EXPECT_EQ(f.at(5, 2), px[5]);
  EXPECT_EQ(f.at(6, 2), px[6]);
  EXPECT_EQ(f.at(5, 3), px[9]);
  EXPECT_EQ(f.at(6, 3), px[10]);
  EXPECT_EQ(changed(f, kBg), 4u);

  gr_blit(&s, 0, 0, 4, 3, 5, 2);   // crosses the target's edge
  gr_blit(&s, 2, 0, 4, 3, 0, 0);   // block runs past the source's right edge
  gr_blit(&s, 0, 2, 2, 2, 0, 0);   // and past its bottom
  gr_blit(&s, 0, 0, -2, 1, 3, 0);  // negative size
  gr_blit(nullptr, 0, 0, 1, 1, 0, 0);
  EXPECT_EQ(changed(f, kBg), 4u);

  std::vector<uint8_t> bytes(4, 0);
  gr_surface wrong{2, 2, 2, 1, bytes.data()};
  CaptureStdout out;
  gr_blit(&wrong, 0, 0, 1, 1, 0, 0);
  EXPECT_EQ(out.text(), "gr_blit: source has wrong format\n");
}

TEST_F(Surface, WrongMaskFormatsAreReported) {
  Frame f(40, 20, kBg);
  init(f);
  std::vector<uint8_t> bytes(16 * 4, 255);
  gr_surface four{4, 4, 16, 4, bytes.data()};
  gr_font_info bad{&four, 1, 1};
  CaptureStdout out;
  gr_texticon(0, 0, &four);
  gr_text(&bad, 0, 0, "A", 0);
  gr_texticon(0, 0, nullptr);
  EXPECT_EQ(out.text(), "gr_texticon: source has wrong format\ngr_text: font has wrong format\n");
  EXPECT_EQ(changed(f, kBg), 0u);
}

TEST_F(Surface, TextSubstitutesUnprintableBytesWithQuestionMark) {
  Frame a(60, 20, kBg), b(60, 20, kBg);
  init(a);
  gr_text(gr_sys_font(), 0, 0, "\x0a\x7f\xc3", 0);
  init(b);
  gr_text(gr_sys_font(), 0, 0, "???", 0);
  EXPECT_GT(changed(a, kBg), 0u);
  EXPECT_EQ(a.pixels, b.pixels);
}

TEST_F(Surface, TextStopsAtTheFirstCharacterThatDoesNotFit) {
  Frame a(35, 20, kBg), b(35, 20, kBg);
  init(a);
  gr_text(gr_sys_font(), 0, 0, "ABCD", 0);
  init(b);
  gr_text(gr_sys_font(), 0, 0, "ABC", 0);
  EXPECT_EQ(a.pixels, b.pixels);

  Frame c(35, 20, kBg);
  init(c);
  gr_text(gr_sys_font(), -1, 0, "ABC", 0);  // first character already sticks out
  gr_text(gr_sys_font(), 0, 3, "ABC", 0);   // 3 + 18 rows > 20
  EXPECT_EQ(changed(c, kBg), 0u);
}

TEST_F(Surface, BuiltInFontHasNoBoldRow) {
  Frame a(40, 20, kBg), b(40, 20, kBg);
  init(a);
  gr_text(gr_sys_font(), 0, 0, "Ab", 1);
  init(b);
  gr_text(gr_sys_font(), 0, 0, "Ab", 0);
  EXPECT_EQ(a.pixels, b.pixels);
}

TEST_F(Surface, SizesAndMeasures) {
  Frame f(40, 20, kBg);
  init(f);
  EXPECT_EQ(gr_measure(gr_sys_font(), "abc"), 30);
  EXPECT_EQ(gr_measure(gr_sys_font(), ""), 0);
  int w = 0, h = 0;
  gr_font_size(gr_sys_font(), &w, &h);
  EXPECT_EQ(w, 10);
  EXPECT_EQ(h, 18);
  EXPECT_EQ(gr_get_width(nullptr), 0u);
  EXPECT_EQ(gr_get_height(nullptr), 0u);
  EXPECT_EQ(gr_get_width(gr_sys_font()->texture), 960u);
  EXPECT_EQ(gr_get_height(gr_sys_font()->texture), 18u);
}

// A target that is not 32 bits per pixel, or whose rows are shorter than its
// width, would be written past its end; it is described but never drawn into.
TEST_F(Surface, TargetsThatWouldOverflowAreNeverWritten) {
  std::vector<uint16_t> px16(40 * 20, 0x1234);
  {
    CaptureStdout out;
    EXPECT_EQ(gr_init(40, 20, 80, 16, px16.data()), 0);
    EXPECT_NE(out.text().find("gr_init: Only 4-byte pixel formats supported\n"), std::string::npos);
  }
  Mask dot(1, 1, {255});
  gr_color(0, 0, 0, 255);
  gr_clear();
  gr_color(255, 255, 255, 255);
  gr_clear();
  gr_fill(0, 0, 40, 20);
  gr_text(gr_sys_font(), 0, 0, "ABCD", 0);
  gr_texticon(39, 19, &dot.surface);
  for (uint16_t p : px16) ASSERT_EQ(p, 0x1234);

  // Rows long enough for 32-bit pixels do not make a 16-bit target writable:
  // its row pixels would be twice as many as there are.
  std::vector<uint16_t> wide(80 * 20, 0x1234);
  {
    CaptureStdout quiet;
    gr_init(40, 20, 160, 16, wide.data());
  }
  gr_clear();
  gr_fill(0, 0, 40, 20);
  gr_text(gr_sys_font(), 0, 0, "ABCD", 0);
  for (uint16_t p : wide) ASSERT_EQ(p, 0x1234);

  std::vector<uint32_t> px(10 * 4, kBg);
  {
    CaptureStdout quiet;
    gr_init(10, 4, 8 * 4, 32, px.data());  // rows of 8 pixels for a width of 10
  }
  gr_clear();
  gr_fill(0, 0, 10, 4);
  for (uint32_t p : px) ASSERT_EQ(p, kBg);
}

TEST_F(Surface, ReinitReplacesTargetAndFontAndKeepsTheColour) {
  Frame a(40, 20, kBg), b(40, 20, kBg);
  init(a);
  gr_rotate(2);
  gr_color(1, 2, 3, 255);
  init(b);  // releases the first target and font (a leak would show under ASan)
  EXPECT_EQ(gr_current_color(), 0xFF010203u);
  gr_fill(0, 0, 1, 1);
  EXPECT_EQ(b.at(0, 0), 0xFF010203u);  // rotation back to 0
  EXPECT_EQ(changed(a, kBg), 0u);

  gr_exit();
  EXPECT_EQ(gr_sys_font(), nullptr);
  EXPECT_EQ(gr_fb_width(), 0);
  gr_fill(0, 0, 1, 1);
  gr_clear();
  EXPECT_EQ(changed(b, kBg), 1u);
}

}  // namespace
