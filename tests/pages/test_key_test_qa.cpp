// The QA key test driven through its page record: the eight-key order, the
// mask rules, what each screen draws, and the keys that re-run and leave it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image/processdisp.h"
#include "input/input_devices.h"
#include "pages/key_test_qa.h"
#include "pages/page.h"
#include "tests/image/frame_fixture.h"
#include "tests/image/picture_files.h"
#include "tests/support/test_support.h"
#include "text/graphics.h"
#include "text/textdraw.h"

namespace {

constexpr uint16_t kOrder[8] = {KEYCODE_B,     KEYCODE_UP, KEYCODE_DOWN, KEYCODE_LEFT,
                                KEYCODE_RIGHT, KEYCODE_WEST, KEYCODE_TL, KEYCODE_TR};

class KeyTestQa : public testing::Test {
 protected:
  void SetUp() override {
    const std::string dir = root.at("/usr/share/zirurez/res/images/");
    ASSERT_TRUE(zr::test::make_dirs(dir));
    for (const char* name : {"button", "up", "down", "left", "right"})
      for (int i = 0; i < 2; ++i)
        zr::test::write_planes_png(dir + name + "_" + std::to_string(i) + ".png",
                                   zr::test::make_planes(12, 10, i == 1), {i == 1 ? 6 : 2, 8});
    init_text(&g_fb);
    zr::test::CaptureStdout quiet;
    testqa_page.init(nullptr);
  }
  void TearDown() override {
    testqa_page.deinit();
    deinit_text();
  }
  static int press(uint16_t code) { return testqa_page.onkey(code, 1); }
  static int release(uint16_t code) { return testqa_page.onkey(code, 0); }
  static void tap(uint16_t code) {
    press(code);
    release(code);
  }
  // Runs `draw` with the frame record over `model` instead of the frame.
  template <class Draw>
  static void drawing_into(std::vector<uint32_t>& model, Draw draw) {
    uint32_t* const real = g_fb.buffer;
    g_fb.buffer = model.data();
    init_text(&g_fb);
    draw();
    g_fb.buffer = real;
    init_text(&g_fb);
  }
  // What the library's own calls make of `model` for the running test with
  // slot `next` highlighted: drawn over what was there.
  static void draw_running(std::vector<uint32_t>& model, int next) {
    drawing_into(model, [next] {
      gr_color(255, 255, 255, 255);
      draw_text("QA/QC mode", -1, 620, 1);
      for (int k = 0; k < 8; ++k) drawrect(&test_key_bmap[2 * k + (k == next ? 1 : 0)]);
    });
  }
  static void draw_final(std::vector<uint32_t>& model, const char* text, int r, int g) {
    drawing_into(model, [=] {
      drawcolor(0xff000000);
      gr_color(r, g, 0, 255);
      draw_text(text, -1, -1, 1);
    });
  }
  std::vector<uint32_t> rendered() {
    testqa_page.onrender();
    return frame.pixels();
  }

  zr::test::StagedRoot root;
  zr::test::GuardedFrame frame{1280, 720, 0x12345678u};
};

TEST_F(KeyTestQa, EightKeysInOrderPassWithTheHighlightMovingOn) {
  std::vector<uint32_t> model = frame.pixels();
  EXPECT_EQ(model[0], 0xFF000000u);  // init blacks the frame
  draw_running(model, 0);
  EXPECT_EQ(rendered(), model);
  for (int k = 0; k < 8; ++k) {
    SCOPED_TRACE(k);
    tap(kOrder[k]);
    EXPECT_EQ(qa_key_num_cnt, k + 1);
    if (k < 7) {
      draw_running(model, k + 1);
      EXPECT_EQ(rendered(), model);
    }
  }
  draw_final(model, "Key Test Success", 0, 255);
  EXPECT_EQ(rendered(), model);
  EXPECT_EQ(key_test_success, 1);
  EXPECT_EQ(frame.guards_intact(), true);
}

TEST_F(KeyTestQa, AWrongOrUntrackedKeyFailsAndTheScreenThenStays) {
  press(KEYCODE_UP);
  EXPECT_EQ(qa_key_test_status, 0);
  std::vector<uint32_t> model = frame.pixels();
  draw_final(model, "Key fail", 255, 0);
  EXPECT_EQ(rendered(), model);
  // Presses are still evaluated, but nothing is drawn any more.
  release(KEYCODE_UP);
  tap(KEYCODE_B);
  EXPECT_EQ(qa_key_num_cnt, 1);
  frame.at(0, 0) = 0x11111111u;
  testqa_page.onrender();
  EXPECT_EQ(frame.at(0, 0), 0x11111111u);

  // KEY_A is not tracked: pressed while B is expected, it fails too.
  testqa_page.deinit();
  {
    zr::test::CaptureStdout quiet;
    testqa_page.init(nullptr);
  }
  press(KEYCODE_A);
  EXPECT_EQ(qa_key_test_status, 0);
}

TEST_F(KeyTestQa, HeldKeysNeitherPassNorFailAndReleasesClearTheLowerBits) {
  press(KEYCODE_B);
  press(KEYCODE_UP);  // the expected key held with another: nothing
  EXPECT_EQ(gkey_qa, 0x0003);
  EXPECT_EQ(qa_key_num_cnt, 1);
  EXPECT_EQ(qa_key_test_status, 1);
  release(KEYCODE_UP);  // clears 0x0003
  EXPECT_EQ(gkey_qa, 0);
  release(KEYCODE_B);
  press(KEYCODE_UP);
  EXPECT_EQ(qa_key_num_cnt, 2);
  release(KEYCODE_UP);
  tap(KEYCODE_DOWN);
  // Releasing BTN_TR2 clears every tracked bit: a key still held no longer
  // counts as held, so the next expected key passes alone.
  press(KEYCODE_LEFT);
  press(KEYCODE_RIGHT);
  EXPECT_EQ(gkey_qa, 0x0018);
  EXPECT_EQ(qa_key_num_cnt, 4);
  release(KEYCODE_TR2);
  EXPECT_EQ(gkey_qa, 0);
  // Autorepeat never passes or fails a key.
  testqa_page.onkey(KEYCODE_RIGHT, 2);
  testqa_page.onkey(KEYCODE_UP, 2);
  EXPECT_EQ(qa_key_num_cnt, 4);
  EXPECT_EQ(qa_key_test_status, 1);
  press(KEYCODE_RIGHT);
  EXPECT_EQ(qa_key_num_cnt, 5);
}

TEST_F(KeyTestQa, StartRunsItAgainAndSelectLeavesOnceTheResultIsShown) {
  // While the test runs, START is a key like any other: it fails the test.
  EXPECT_EQ(press(KEYCODE_START), 0);
  EXPECT_EQ(qa_key_test_status, 0);
  testqa_page.onrender();
  {
    zr::test::CaptureStdout out;
    EXPECT_EQ(press(KEYCODE_START), 0);
    EXPECT_EQ(out.text(), "=====init qa test======\n");
  }
  EXPECT_EQ(qa_key_test_status, 1);
  EXPECT_EQ(qa_key_num_cnt, 0);
  EXPECT_EQ(key_test_success, 0);
  EXPECT_EQ(press(KEYCODE_SELECT), 0);  // running again: no way out yet
  testqa_page.onrender();
  EXPECT_EQ(press(KEYCODE_SELECT), 1);
}

}  // namespace
