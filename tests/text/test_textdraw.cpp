// Text output: the off state, centring, boxes, clearing, and a line of text
// in both fonts drawn into a frame and compared with its committed hash.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cinttypes>
#include <cstdio>

#include "core/sys_path.h"
#include "tests/support/test_support.h"
#include "tests/text/text_test_util.h"
#include "text/graphics.h"
#include "text/textdraw.h"

namespace {

using zr::test::CaptureStdout;
using zr::test::Frame;

constexpr uint32_t kBg = 0xFF203040;

class Text : public ::testing::Test {
 protected:
  void init(Frame& f) {
    CaptureStdout quiet;
    ASSERT_EQ(init_text(&f.fb), 0);
  }
  void TearDown() override {
    deinit_text();
    gr_color(255, 255, 255, 255);
  }
  // Where the first inked pixel of the frame is, scanning columns then rows.
  static std::pair<int, int> top_left_ink(Frame& f, uint32_t bg) {
    int left = -1, top = -1;
    for (int x = 0; x < f.width && left < 0; ++x)
      for (int y = 0; y < f.height; ++y)
        if (f.at(x, y) != bg) left = x;
    for (int y = 0; y < f.height && top < 0; ++y)
      for (int x = 0; x < f.width; ++x)
        if (f.at(x, y) != bg) top = y;
    return {left, top};
  }
  zr::test::StagedRoot root;
};

TEST_F(Text, NothingIsDrawnBeforeInitOrAfterDeinit) {
  Frame f(200, 40, kBg);
  EXPECT_EQ(draw_text("Key fail", 0, 0, 0), 0);
  EXPECT_EQ(text_out("Key fail", 0, 0, 100, 20, 0), 0);
  EXPECT_EQ(f.pixels, std::vector<uint32_t>(f.pixels.size(), kBg));

  init(f);
  EXPECT_EQ(draw_text("Key fail", 0, 0, 0), 18);
  deinit_text();
  Frame g(200, 40, kBg);
  EXPECT_EQ(draw_text("Key fail", 0, 0, 0), 0);
  EXPECT_EQ(init_text(nullptr), -1);
  EXPECT_EQ(draw_text("Key fail", 0, 0, 0), 0);
}

TEST_F(Text, NegativeCoordinatesCentreOnTheScreen) {
  Frame f(1280, 60, kBg);
  init(f);
  // The same text drawn at the centred position by hand must match.
  EXPECT_EQ(draw_text("Key fail", -1, 5, 0), 5 + 18);
  Frame g(1280, 60, kBg);
  init(g);
  draw_text("Key fail", 600, 5, 0);
  EXPECT_EQ(f.pixels, g.pixels);

  EXPECT_EQ(draw_text("x", 0, -1, 0), (60 - 18) / 2 + 18);

  // Wider than the frame: the centred x is negative and nothing is drawn.
  Frame n(50, 30, kBg);
  init(n);
  EXPECT_EQ(draw_text("much too wide", -1, 0, 0), 18);
  EXPECT_EQ(n.pixels, std::vector<uint32_t>(n.pixels.size(), kBg));
}

TEST_F(Text, TextOutCentresInTheBox) {
  Frame a(300, 60, kBg), b(300, 60, kBg);
  init(a);
  // 12 characters = 120 pixels in a 100-pixel box: 10 pixels left of it.
  EXPECT_EQ(text_out("HHHHHHHHHHHH", 50, 4, 100, 40, 0), 4 + 18);
  init(b);
  draw_text("HHHHHHHHHHHH", 40, 4 + (40 - 18) / 2, 0);
  EXPECT_EQ(a.pixels, b.pixels);
}

TEST_F(Text, ClearScreenLeavesOpaqueBlack) {
  Frame f(30, 20, kBg, 3);
  init(f);
  gr_color(9, 9, 9, 9);
  clear_screen();
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 30; ++x) ASSERT_EQ(f.at(x, y), 0xFF000000u);
  EXPECT_EQ(gr_current_color(), 0xFF000000u);
}

// Draws a fixed scene (regular, bold, half-transparent and coloured text) and
// compares its hash; a failure leaves the picture next to the test binary.
void expect_scene(Frame& f, uint64_t want, const char* name) {
  gr_color(255, 255, 255, 255);
  int y = draw_text("The quick brown fox: 0123456789 {}[]~!", 2, 1, 0);
  y = draw_text("The quick brown fox: 0123456789 {}[]~!", 2, y, 1);
  gr_color(255, 200, 0, 160);
  y = draw_text("Half-transparent amber, @#$%^&*()", 2, y, 0);
  gr_color(0, 120, 255, 255);
  draw_text("Centred", -1, y, 0);
  uint64_t got = zr::test::fnv1a(f.pixels);
  if (got != want) {
    std::string path = std::string(ZR_TEST_BINARY_DIR) + "/" + name + ".png";
    zr::test::save_frame_png(path, f);
    ADD_FAILURE() << name << ": frame hash 0x" << std::hex << got << ", want 0x" << want << "; picture in " << path;
  }
}

TEST_F(Text, RenderingInTheBuiltInFontMatchesItsPicture) {
  Frame f(400, 80, kBg);
  init(f);
  expect_scene(f, 0xb07da5636d3e7ec5ull, "text_builtin_scene");
}

TEST_F(Text, RenderingInThePngFontMatchesItsPicture) {
  std::string png = zr::sys_path("/usr/share/zirurez/res/font/18x32.png");
  ASSERT_TRUE(zr::test::make_dirs(png.substr(0, png.find_last_of('/'))));
  pid_t pid = zr::test::spawn_program(ZR_TEST_BINARY_DIR "/host/fontgen/zr_fontgen",
                                      {"png", ZR_CONSOLEFONTS "/Lat15-Terminus32x16.psf.gz",
                                       ZR_CONSOLEFONTS "/Lat15-TerminusBold32x16.psf.gz", png},
                                      {});
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  Frame f(720, 140, kBg);
  init(f);
  ASSERT_EQ(gr_sys_font()->char_height, 32);
  expect_scene(f, 0x360d70369d0e1246ull, "text_png_scene");
}

}  // namespace
