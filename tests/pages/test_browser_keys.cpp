// The browser's keys through its page record: moving by lines and pages,
// held keys, the empty folder, going up and leaving, and the preview page
// with its BTN_TL hold on the test's clock and the moves under it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "input/input_devices.h"
#include "pages/preview_hold.h"
#include "pages/browser.h"
#include "pages/browser_files.h"
#include "pages/browser_run.h"
#include "pages/page.h"
#include "tests/pages/browser_fixture.h"
#include "tests/support/guarded_frame.h"
#include "tests/support/test_support.h"

namespace {

using zr::test::write_file;

class BrowserKeys : public testing::Test {
 protected:
  // The next test starts from a fresh record, once deinit released what this one owned.
  void TearDown() override {
    close();
    browser = browser_state{};
    holds = {};
  }
  static void close() {
    zr::test::CaptureStdout quiet;
    browser_page.deinit();
  }
  void fill(const std::string& dir, int n) {
    for (int i = 0; i < n; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "t%02d.nes", i);
      ASSERT_TRUE(write_file(dir + "/" + name, ""));
    }
  }
  static void open(const char* dir) {
    zr::test::CaptureStdout quiet;
    zr::test::CaptureStderr missing_pictures;
    browser_page.init(dir);
  }
  static void open(const std::string& dir) { open(dir.c_str()); }
  // A key from pad 0 as the loop hands it on: the pad's hold follows it first.
  static int key(uint16_t code, int32_t value = 1) {
    if (!follow_key_hold(holds, 0, key_event{code, value, EV_KEY}, zr::test::fake_now)) return 0;
    return browser_page.onkey(code, value);
  }
  static int& sel() { return browser.cur_dir_node->sel_index; }
  static int render() {
    zr::test::CaptureStdout quiet;
    zr::test::CaptureStderr missing_pictures;
    return browser_page.onrender();
  }

  static inline key_holds holds;  // pad 0's, as the loop follows them
  zr::test::StagedCard card;
  zr::test::GuardedScreen frame{1280, 720};
};

TEST_F(BrowserKeys, TwentyFiveEntriesMoveByLineAndByPageAlsoWhenHeld) {
  zr::test::make_dirs(card.local_games());
  fill(card.local_games(), 25);
  open(card.local_games());
  ASSERT_NE(browser.cur_dir_node, nullptr);
  EXPECT_TRUE(browser.local_games);
  EXPECT_EQ(browser.file_num_perpage, 10);
  ASSERT_EQ(browser.cur_dir_node->count, 25);
  struct move {
    uint16_t code;
    int from, to;
  };
  const move table[] = {
      {KEY_RIGHT, 12, 22}, {KEY_RIGHT, 16, 20}, {KEY_RIGHT, 22, 2},
      {KEY_RIGHT, 24, 4},  {KEY_LEFT, 22, 12},  {KEY_LEFT, 5, 24},
      {KEY_LEFT, 3, 23},   {KEY_LEFT, 0, 20},   {KEY_UP, 0, 24},
      {KEY_DOWN, 24, 0},   {KEY_DOWN, 7, 8},    {KEY_UP, 8, 7},
  };
  for (int32_t value : {1, 2}) {
    for (const move& m : table) {
      sel() = m.from;
      render();
      ASSERT_FALSE(browser.file_list);
      EXPECT_EQ(key(m.code, value), 0);
      EXPECT_EQ(sel(), m.to) << m.code << " from " << m.from << " value " << value;
      EXPECT_TRUE(browser.file_list) << "a move asks for the list again";
      // Releases do nothing.
      render();
      EXPECT_EQ(key(m.code, 0), 0);
      EXPECT_EQ(sel(), m.to);
      EXPECT_FALSE(browser.file_list);
    }
  }
  // Held keys other than the directions do nothing either.
  sel() = 3;
  render();
  EXPECT_EQ(key(KEY_A, 2), 0);
  EXPECT_EQ(key(KEY_B, 2), 0);
  EXPECT_EQ(key(BTN_WEST, 1), 0);
  EXPECT_EQ(sel(), 3);
  EXPECT_FALSE(browser.file_list);
  EXPECT_EQ(browser.cur_dir_node, browser.dir_node);
}

TEST_F(BrowserKeys, OnePageOfTenKeepsTheLineOnLeftAndRight) {
  fill(card.games(), 10);
  open(card.games());
  EXPECT_FALSE(browser.local_games);
  ASSERT_EQ(browser.cur_dir_node->count, 10);
  for (int s = 0; s < 10; ++s) {
    sel() = s;
    key(KEY_LEFT);
    EXPECT_EQ(sel(), s);
    key(KEY_RIGHT);
    EXPECT_EQ(sel(), s);
  }
}

TEST_F(BrowserKeys, EmptyFolderSelectsMinusOneAndBackAndStartsNothing) {
  open(card.games());
  ASSERT_EQ(browser.cur_dir_node->count, 0);
  key(KEY_UP);
  EXPECT_EQ(sel(), -1);
  key(KEY_DOWN);
  EXPECT_EQ(sel(), 0);
  zr::test::CaptureStdout out;
  EXPECT_EQ(key(KEY_A), 0);
  EXPECT_EQ(out.text(), "browser.cpp =586 \n");
  EXPECT_TRUE(browser.file_list);
  EXPECT_TRUE(card.runs().empty());
}

TEST_F(BrowserKeys, BackGoesUpWithTheFolderLeftSelectedAndLeavesAtTheTop) {
  for (const char* sub : {"/first", "/second"})
    ASSERT_TRUE(write_file(card.games() + sub + "/inner.nes", ""));
  ASSERT_TRUE(write_file(card.games() + "/second/deeper/x.gb", ""));
  fill(card.games(), 3);
  open(card.games());
  folder_node* root = browser.cur_dir_node;
  ASSERT_EQ(root->count, 5);
  const std::string second = root->head->next->file_name;
  sel() = 1;
  {
    zr::test::CaptureStdout quiet;
    key(KEY_A);
  }
  ASSERT_NE(browser.cur_dir_node, root);
  EXPECT_EQ(browser.cur_dir_node->path, card.games() + "/" + second);
  EXPECT_EQ(sel(), 0);
  key(KEY_DOWN);
  // Neither a release nor a held B goes up.
  render();
  EXPECT_EQ(key(KEY_B, 0), 0);
  EXPECT_EQ(key(KEY_B, 2), 0);
  EXPECT_NE(browser.cur_dir_node, root);
  EXPECT_FALSE(browser.file_list);

  EXPECT_EQ(key(KEY_B), 0);
  EXPECT_EQ(browser.cur_dir_node, root);
  EXPECT_EQ(root->child, nullptr);
  EXPECT_EQ(sel(), 1);
  EXPECT_TRUE(browser.file_list);
  // Into it again: scanned afresh, first line selected.
  {
    zr::test::CaptureStdout quiet;
    key(KEY_A);
  }
  EXPECT_EQ(sel(), 0);
  key(KEY_B);
  // At the top the page is finished, as often as asked.
  EXPECT_EQ(key(KEY_B), 1);
  EXPECT_EQ(key(KEY_B), 1);
  EXPECT_EQ(browser.cur_dir_node, root);
  EXPECT_EQ(sel(), 1);
}

TEST_F(BrowserKeys, PreviewPageOpensOnTlAndAFiveSecondHoldOrBGoBack) {
  zr::test::make_dirs(card.local_games());
  ASSERT_TRUE(write_file(card.local_games() + "/The Vantorel Saga.nes", ""));
  ASSERT_TRUE(write_file(card.local_games() + "/Rally.nes", ""));
  open(card.local_games());
  ASSERT_EQ(browser.cur_dir_node->count, 2);
  const int vantorel = std::string(browser.cur_dir_node->head->file_name) == "Rally.nes" ? 1 : 0;
  sel() = vantorel;
  zr::test::fake_now = 100000;
  render();
  EXPECT_EQ(key(BTN_TL), 0);
  EXPECT_TRUE(browser.local_games_isSecondpage);
  EXPECT_TRUE(browser.local_game_vantorel);
  EXPECT_TRUE(browser.file_list);
  render();
  // The list's moves work under the preview, pressed or held, and the
  // preview follows: the other title's picture, then this one's again.
  EXPECT_EQ(key(KEY_DOWN), 0);
  EXPECT_EQ(sel(), 1 - vantorel);
  EXPECT_TRUE(browser.local_games_isSecondpage);
  EXPECT_FALSE(browser.local_game_vantorel);
  EXPECT_TRUE(browser.file_list);
  render();
  EXPECT_EQ(key(KEY_UP, 2), 0);
  EXPECT_EQ(sel(), vantorel);
  EXPECT_TRUE(browser.local_game_vantorel);
  EXPECT_TRUE(browser.file_list);
  render();
  // Releases, and held keys other than the directions, do nothing.
  EXPECT_EQ(key(KEY_A, 2), 0);
  EXPECT_EQ(key(KEY_B, 2), 0);
  EXPECT_EQ(key(KEY_DOWN, 0), 0);
  EXPECT_EQ(sel(), vantorel);
  EXPECT_TRUE(browser.local_games_isSecondpage);
  EXPECT_FALSE(browser.file_list);
  EXPECT_TRUE(card.runs().empty());

  zr::test::fake_now = 105000;
  key(BTN_TL, 2);
  EXPECT_TRUE(browser.local_games_isSecondpage) << "exactly 5000 ms is not more than 5000";
  // A new press starts the hold again.
  key(BTN_TL, 0);
  key(BTN_TL);
  zr::test::fake_now = 110000;
  key(BTN_TL, 2);
  EXPECT_TRUE(browser.local_games_isSecondpage);
  zr::test::fake_now = 110001;
  key(BTN_TL, 2);
  EXPECT_FALSE(browser.local_games_isSecondpage);
  EXPECT_FALSE(browser.local_game_vantorel);
  EXPECT_TRUE(browser.file_list);
  EXPECT_EQ(sel(), vantorel);

  // The other title gets the common picture; B goes back as well.
  sel() = 1 - vantorel;
  key(BTN_TL);
  EXPECT_TRUE(browser.local_games_isSecondpage);
  EXPECT_FALSE(browser.local_game_vantorel);
  render();
  EXPECT_EQ(key(KEY_B), 0);
  EXPECT_FALSE(browser.local_games_isSecondpage);
  EXPECT_TRUE(browser.file_list);

  // Across the wrap of the tick.
  zr::test::fake_now = 0xFFFFF000u;
  key(BTN_TL);
  zr::test::fake_now = 0x00000300u;
  key(BTN_TL, 2);
  EXPECT_TRUE(browser.local_games_isSecondpage);
  zr::test::fake_now = 0x00000400u;
  key(BTN_TL, 2);
  EXPECT_FALSE(browser.local_games_isSecondpage);
}

TEST_F(BrowserKeys, SdCardModeHasNoPreviewPageAndNoFolderStillLeaves) {
  ASSERT_TRUE(write_file(card.games() + "/Vantorel.nes", ""));
  open(card.games());
  key(BTN_TL);
  key(BTN_TL, 2);
  EXPECT_FALSE(browser.local_games_isSecondpage);
  EXPECT_FALSE(browser.local_game_vantorel);

  close();
  open("");
  // An empty path names no folder: an empty list, "open  error1".
  ASSERT_NE(browser.cur_dir_node, nullptr);
  EXPECT_EQ(browser.cur_dir_node->count, 0);
  close();
  open(nullptr);
  EXPECT_EQ(browser.cur_dir_node, nullptr);
  EXPECT_EQ(browser_page.onkey(KEY_A, 1), 0);
  EXPECT_EQ(browser_page.onkey(KEY_B, 0), 0);
  EXPECT_EQ(browser_page.onkey(KEY_B, 1), 1);
  EXPECT_EQ(render(), 0);
}

}  // namespace
