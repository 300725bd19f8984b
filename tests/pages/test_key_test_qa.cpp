// The QA key test driven through its page record: the eight-key order, the
// mask rules, what each screen draws, and the keys that re-run and leave it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "facade/drawing.h"
#include "input/input_devices.h"
#include "pages/key_test_qa.h"
#include "pages/page.h"
#include "tests/support/guarded_frame.h"
#include "tests/support/picture_files.h"
#include "tests/support/test_support.h"

namespace {

constexpr uint16_t kOrder[8] = {KEY_B,     KEY_UP,   KEY_DOWN, KEY_LEFT,
                                KEY_RIGHT, BTN_WEST, BTN_TL,   BTN_TR};

constexpr const char* kNames[] = {"button", "up", "down", "left", "right"};

// The screens, as a person saw them once (a screen that differs is saved as a
// PNG in the build folder): the running test with slot k highlighted, both
// results, and the running test with the pictures that did not load left out.
constexpr uint64_t kRunning[8] = {0xfa023f6216917cbfull, 0xab9d83be46c1dd95ull, 0x811a6e6b2b7b2ab5ull,
                                  0xc3599e1838355707ull, 0x7a7dcb001841ca50ull, 0xc152c9e59b2d05a9ull,
                                  0x0a94bd493a016554ull, 0x0886908ecc7645fdull};
constexpr uint64_t kSuccess = 0xf3900d630ae28320ull;
constexpr uint64_t kFail = 0x26cb57316eaf5601ull;
constexpr uint64_t kRunningWithSomeMissing = 0x42a2b84728602a09ull;

class KeyTestQa : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(zr::test::make_dirs(images()));
    // Every file of its own size, the highlighted ones with alpha, so that a
    // file, a position or a picture mixed up shows in the frame.
    for (int n = 0; n < 5; ++n)
      for (int i = 0; i < 2; ++i)
        zr::test::write_planes_png(picture(kNames[n], i),
                                   zr::test::make_planes(12 + 3 * n, 10 + 2 * n + i, i == 1),
                                   {i == 1 ? 6 : 2, 8});
    init_text(&g_fb);
    zr::test::CaptureStdout quiet;
    testqa_page.init(nullptr);
  }
  void TearDown() override {
    testqa_page.deinit();
    deinit_text();
  }
  std::string images() const { return root.at("/usr/share/zirurez/res/images/"); }
  std::string picture(const char* name, int i) const {
    return images() + name + "_" + std::to_string(i) + ".png";
  }
  static int press(uint16_t code) { return testqa_page.onkey(code, 1); }
  static int release(uint16_t code) { return testqa_page.onkey(code, 0); }
  static void tap(uint16_t code) {
    press(code);
    release(code);
  }
  static void reopen() {
    testqa_page.deinit();
    zr::test::CaptureStdout quiet;
    testqa_page.init(nullptr);
  }
  // What the page draws now, against a screen a person has seen.
  void expect_screen(uint64_t want, const std::string& name) {
    testqa_page.onrender();
    EXPECT_EQ(zr::test::frame_mismatch(frame.pixels(), 1280, 720, want, "key_test_" + name), "");
  }

  zr::test::StagedRoot root;
  zr::test::GuardedScreen frame{1280, 720, 0x12345678u};
};

TEST_F(KeyTestQa, EightKeysInOrderPassWithTheHighlightMovingOn) {
  EXPECT_EQ(frame.at(0, 0), 0x12345678u);  // init draws nothing: its render blanks the frame first
  expect_screen(kRunning[0], "running_0");
  for (int k = 0; k < 8; ++k) {
    SCOPED_TRACE(k);
    tap(kOrder[k]);
    EXPECT_EQ(testqa.qa_key_num_cnt, k + 1);
    if (k < 7) expect_screen(kRunning[k + 1], "running_" + std::to_string(k + 1));
  }
  expect_screen(kSuccess, "success");
  EXPECT_TRUE(testqa.key_test_success);
  EXPECT_EQ(frame.guards_intact(), true);
  // After success keys change nothing, on screen or in the count.
  tap(KEY_B);
  frame.at(0, 0) = 0x11111111u;
  testqa_page.onrender();
  EXPECT_EQ(frame.at(0, 0), 0x11111111u);
  EXPECT_EQ(testqa.qa_key_num_cnt, 8);
  // The four button slots each hold a picture of their own.
  EXPECT_NE(testqa.test_key_bmap[0].fb_data, testqa.test_key_bmap[10].fb_data);
  EXPECT_NE(testqa.test_key_bmap[12].fb_data, testqa.test_key_bmap[14].fb_data);
}

TEST_F(KeyTestQa, AWrongOrUntrackedKeyFailsAndTheScreenThenStays) {
  press(KEY_UP);
  EXPECT_FALSE(testqa.qa_key_test_status);
  expect_screen(kFail, "fail");
  // Presses are still evaluated, but nothing is drawn any more.
  release(KEY_UP);
  tap(KEY_B);
  EXPECT_EQ(testqa.qa_key_num_cnt, 1);
  frame.at(0, 0) = 0x11111111u;
  testqa_page.onrender();
  EXPECT_EQ(frame.at(0, 0), 0x11111111u);

  // KEY_A is not tracked: pressed while B is expected, it fails too.
  reopen();
  press(KEY_A);
  EXPECT_FALSE(testqa.qa_key_test_status);
}

TEST_F(KeyTestQa, APressSetsTheKeysBitAndAReleaseClearsItAndEveryLowerOne) {
  constexpr struct {
    uint16_t code, bit;
  } kTable[] = {{48, 0x0001},  {103, 0x0002}, {108, 0x0004},  {105, 0x0008}, {106, 0x0010},
                {308, 0x0020}, {310, 0x0040}, {311, 0x0080},  {304, 0x0100}, {307, 0x0200},
                {315, 0x0400}, {314, 0x0800}, {312, 0x1000},  {313, 0x2000}};
  for (const auto& row : kTable) {
    SCOPED_TRACE(row.code);
    press(row.code);
    EXPECT_EQ(testqa.gkey_qa, row.bit);
    release(BTN_TR2);
    for (const auto& held : kTable) press(held.code);
    EXPECT_EQ(testqa.gkey_qa, 0x3FFF);
    release(row.code);
    EXPECT_EQ(testqa.gkey_qa, 0x3FFF & ~(2 * row.bit - 1));
    release(BTN_TR2);
    EXPECT_EQ(testqa.gkey_qa, 0);
  }
  for (uint16_t untracked : {0, 1, 30, 309, 316, 0xFFFF}) {
    press(KEY_B);
    press(untracked);
    release(untracked);
    EXPECT_EQ(testqa.gkey_qa, 0x0001);
    release(KEY_B);
  }
}

TEST_F(KeyTestQa, HeldKeysNeitherPassNorFailAndReleasesClearTheLowerBits) {
  press(KEY_B);
  press(KEY_UP);  // the expected key held with another: nothing
  EXPECT_EQ(testqa.gkey_qa, 0x0003);
  EXPECT_EQ(testqa.qa_key_num_cnt, 1);
  EXPECT_TRUE(testqa.qa_key_test_status);
  release(KEY_UP);  // clears 0x0003
  EXPECT_EQ(testqa.gkey_qa, 0);
  release(KEY_B);
  press(KEY_UP);
  EXPECT_EQ(testqa.qa_key_num_cnt, 2);
  release(KEY_UP);
  tap(KEY_DOWN);
  // Releasing BTN_TR2 clears every tracked bit: a key still held no longer
  // counts as held, so the next expected key passes alone.
  press(KEY_LEFT);
  press(KEY_RIGHT);
  EXPECT_EQ(testqa.gkey_qa, 0x0018);
  EXPECT_EQ(testqa.qa_key_num_cnt, 4);
  release(BTN_TR2);
  EXPECT_EQ(testqa.gkey_qa, 0);
  // Autorepeat never passes or fails a key.
  testqa_page.onkey(KEY_RIGHT, 2);
  testqa_page.onkey(KEY_UP, 2);
  EXPECT_EQ(testqa.qa_key_num_cnt, 4);
  EXPECT_TRUE(testqa.qa_key_test_status);
  press(KEY_RIGHT);
  EXPECT_EQ(testqa.qa_key_num_cnt, 5);
}

TEST_F(KeyTestQa, StartRunsItAgainAndSelectLeavesOnceTheResultIsShown) {
  // While the test runs, START is a key like any other: it fails the test.
  EXPECT_EQ(press(BTN_START), 0);
  EXPECT_FALSE(testqa.qa_key_test_status);
  testqa_page.onrender();
  {
    zr::test::CaptureStdout out;
    EXPECT_EQ(press(BTN_START), 0);
    EXPECT_EQ(out.text(), "=====init qa test======\n");
  }
  EXPECT_TRUE(testqa.qa_key_test_status);
  EXPECT_EQ(testqa.qa_key_num_cnt, 0);
  EXPECT_FALSE(testqa.key_test_success);
  EXPECT_EQ(press(BTN_SELECT), 0);  // running again: no way out yet
  testqa_page.onrender();
  EXPECT_EQ(press(BTN_SELECT), 1);

  // The run after a pass starts on a black frame with slot 0 highlighted,
  // its pictures loaded afresh.
  reopen();
  for (uint16_t code : kOrder) tap(code);
  testqa_page.onrender();
  EXPECT_EQ(testqa_page.onkey(BTN_START, 2), 0);  // autorepeat: nothing
  EXPECT_TRUE(testqa.key_test_success);
  frame.at(0, 0) = 0x11111111u;
  {
    zr::test::CaptureStdout quiet;
    EXPECT_EQ(press(BTN_START), 0);
  }
  release(BTN_START);
  EXPECT_EQ(frame.at(0, 0), 0x11111111u) << "the key handler drew";
  expect_screen(kRunning[0], "running_again");
}

TEST_F(KeyTestQa, MissingPicturesAreReportedAndTheTestRunsWithoutThem) {
  testqa_page.deinit();
  for (const char* name : kNames) ::unlink(picture(name, 1).c_str());
  ::unlink(picture("up", 0).c_str());
  zr::test::write_file(picture("down", 0), "not a picture");
  {
    zr::test::CaptureStderr err;
    zr::test::CaptureStdout quiet;
    testqa_page.init(nullptr);
    const std::string& text = err.text();
    EXPECT_NE(text.find(picture("up", 0) + ": Unable to access file or file format unknown.\n"),
              std::string::npos);
    EXPECT_NE(text.find(picture("down", 0) + ": "), std::string::npos);
    EXPECT_NE(text.find(picture("button", 1) + ": "), std::string::npos);
  }
  EXPECT_EQ(testqa.test_key_bmap[2].fb_data, nullptr);  // up: missing
  EXPECT_EQ(testqa.test_key_bmap[4].fb_data, nullptr);  // down: not a picture
  EXPECT_EQ(testqa.test_key_bmap[1].fb_data, nullptr);  // highlight: missing
  // The slots that loaded are drawn, the others stay empty.
  expect_screen(kRunningWithSomeMissing, "running_some_missing");
  for (uint16_t code : kOrder) tap(code);
  expect_screen(kSuccess, "success_some_missing");
  EXPECT_TRUE(frame.guards_intact());
}

}  // namespace
