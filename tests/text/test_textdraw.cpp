// Text output: the off state, centring, boxes, clearing, and a scene in both
// fonts compared with its committed hash, drawn with the current colour and
// through a context of its own.
#include <gtest/gtest.h>

#include "base/sys_path.h"
#include "tests/support/test_support.h"
#include "tests/support/picture_files.h"
#include "tests/text/text_test_util.h"
#include "facade/drawing.h"
#include "text/draw_context.h"

namespace {

using zr::test::MemoryFrame;

constexpr uint32_t kBg = 0xFF203040;

class Text : public ::testing::Test {
 protected:
  void init(MemoryFrame& f) {
    zr::test::CaptureStdout quiet;
    ASSERT_EQ(init_text(&f.fb), 0);
  }
  void TearDown() override {
    deinit_text();
    gr_color(255, 255, 255, 255);
  }
  zr::test::StagedRoot root;
};

TEST_F(Text, NothingIsDrawnWhileTextIsOff) {
  MemoryFrame f(200, 40, kBg);
  EXPECT_EQ(draw_text("Key fail", 0, 0, 0), 0);
  EXPECT_EQ(text_out("Key fail", 0, 0, 100, 20, 0), 0);
  init(f);
  EXPECT_EQ(draw_text("Key fail", 0, 0, 0), 18);
  EXPECT_NE(f.changed(), 0u);
  deinit_text();
  EXPECT_EQ(draw_text("Key fail", 0, 0, 0), 0);
  EXPECT_EQ(init_text(nullptr), -1);
  EXPECT_EQ(draw_text("Key fail", 0, 0, 0), 0);
}

TEST_F(Text, NegativeCoordinatesCentreAndBoxesCentreTheirText) {
  MemoryFrame a(1280, 60, kBg), b(1280, 60, kBg);
  init(a);
  EXPECT_EQ(draw_text("Key fail", -1, 5, 0), 5 + 18);
  EXPECT_EQ(draw_text("Key fail", 0, -1, 0), (60 - 18) / 2 + 18);
  // 12 characters (120 pixels) in a 100-pixel box start 10 pixels left of it.
  EXPECT_EQ(text_out("HHHHHHHHHHHH", 700, 30, 100, 30, 0), 30 + 18);
  init(b);
  draw_text("Key fail", (1280 - 80) / 2, 5, 0);
  draw_text("Key fail", 0, 21, 0);
  draw_text("HHHHHHHHHHHH", 690, 30 + (30 - 18) / 2, 0);
  EXPECT_EQ(a.pixels, b.pixels);

  MemoryFrame n(50, 30, kBg);
  init(n);
  EXPECT_EQ(draw_text("much too wide", -1, 0, 0), 18);  // centred x < 0: nothing
  EXPECT_EQ(n.changed(), 0u);
}

TEST_F(Text, ClearScreenLeavesOpaqueBlack) {
  MemoryFrame f(30, 20, kBg, 3);
  init(f);
  gr_color(9, 9, 9, 9);
  clear_screen();
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 30; ++x) ASSERT_EQ(f.at(x, y), 0xFF000000u);
  EXPECT_EQ(gr_current_color(), 0xFF000000u);
}

// Regular, bold, half-transparent and centred text; on a mismatch the frame
// is saved as a PNG in the build folder for a person to look at.
void expect_scene(MemoryFrame& f, uint64_t want, const std::string& name) {
  gr_color(255, 255, 255, 255);
  int y = draw_text("The quick brown fox: 0123456789 {}[]~!", 2, 1, 0);
  y = draw_text("The quick brown fox: 0123456789 {}[]~!", 2, y, 1);
  gr_color(255, 200, 0, 160);
  y = draw_text("Half-transparent amber, @#$%^&*()", 2, y, 0);
  gr_color(0, 120, 255, 255);
  draw_text("Centred", -1, y, 0);
  EXPECT_EQ(zr::test::frame_mismatch(f.pixels, f.width, f.height, want, name), "");
}

TEST_F(Text, SceneInTheBuiltInFontMatchesItsPicture) {
  MemoryFrame f(400, 80, kBg);
  init(f);
  expect_scene(f, 0xb07da5636d3e7ec5ull, "text_builtin_scene");
}

// The generator's font: 18 x 32 cells, a bold row below the regular one.
TEST_F(Text, SceneInThePngFontMatchesItsPicture) {
  ASSERT_TRUE(zr::test::make_png_font(zr::sys_path("/usr/share/zirurez/res/font/18x32.png")));
  MemoryFrame f(720, 140, kBg);
  init(f);
  ASSERT_EQ(gr_sys_font()->char_width, 18);
  ASSERT_EQ(gr_sys_font()->char_height, 32);
  ASSERT_EQ(gr_sys_font()->texture->height, 64);
  expect_scene(f, 0x360d70369d0e1246ull, "text_png_scene");
}

}  // namespace

namespace {

// The built-in font's scene through a context on a frame of its own, while
// the text target is another frame of another size: the context centres in
// its own frame and neither draws on the target nor changes the current colour.
TEST_F(Text, AContextDrawsTheSceneInItsOwnFrameWithTheColoursItIsGiven) {
  MemoryFrame target(1280, 60, kBg), own(400, 80, kBg);
  init(target);
  gr_color(1, 2, 3, 4);
  gr_font_info* font = gr_load_system_font();
  ASSERT_NE(font, nullptr);
  zr::glyph_sources none;
  zr::draw_context ctx(zr::painter(zr::frame{own.pixels.data(), own.width, own.height, own.row_pixels, nullptr}),
                       gr_view{}, {font, &none, font->char_width, font->char_height});
  int y = ctx.text("The quick brown fox: 0123456789 {}[]~!", 2, 1, false, zr::argb(255, 255, 255, 255));
  y = ctx.text("The quick brown fox: 0123456789 {}[]~!", 2, y, true, zr::argb(255, 255, 255, 255));
  y = ctx.text("Half-transparent amber, @#$%^&*()", 2, y, false, zr::argb(255, 200, 0, 160));
  ctx.text("Centred", -1, y, false, zr::argb(0, 120, 255, 255));
  gr_free_font(font);
  EXPECT_EQ(zr::test::frame_mismatch(own.pixels, own.width, own.height, 0xb07da5636d3e7ec5ull, "text_context_scene"),
            "");
  EXPECT_EQ(target.changed(), 0u);
  EXPECT_EQ(gr_current_color(), zr::argb(1, 2, 3, 4));

  // Without text it still fills, and its text neither draws nor advances.
  zr::draw_context fills_only(zr::painter(zr::frame{target.pixels.data(), target.width, target.height,
                                                    target.row_pixels, nullptr}),
                              gr_view{});
  EXPECT_EQ(fills_only.text("Key fail", 0, 0, false, zr::argb(255, 255, 255, 255)), 0);
  EXPECT_EQ(fills_only.label("Key fail", 0, 0, false, zr::argb(255, 255, 255, 255)), 0);
  EXPECT_EQ(target.changed(), 0u);
  fills_only.fill(0, 0, 4, 2, zr::argb(255, 0, 0, 255));
  EXPECT_EQ(target.changed(), 8u);
}

}  // namespace
