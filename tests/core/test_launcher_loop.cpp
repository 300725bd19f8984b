// The launcher loop: input records as the kernel delivers them, the routing
// of each event by the launcher state, and what gets painted between events.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/input.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/card_news.h"
#include "core/launcher_loop.h"
#include "core/launcher_state.h"
#include "core/menu.h"
#include "core/renderer.h"
#include "facade/drawing.h"
#include "input/input_devices.h"
#include "tests/core/launcher_fixture.h"

namespace {

using zr::test::Launcher;
using zr::test::page_calls;
using strings = std::vector<std::string>;

constexpr timeval kBrief{0, 20000};

class Loop : public Launcher {
 protected:
  // One pass as the loop makes it, but with a short wait.
  static int pass() {
    if (keyboard_wait_event(0, 0, nullptr, nullptr, nullptr, &kBrief) < 0) return -2;
    return keyboard_update();
  }
};

TEST_F(Loop, RecordsAreReadWholeAndASyncRecordEndsThePass) {
  open_slot(2);
  key(2, KEY_RIGHT, 1);
  EXPECT_EQ(pass(), 0);  // the key
  EXPECT_EQ(launcher.index, 1);
  EXPECT_EQ(pass(), -1);  // its synchronisation record reaches no handler
  EXPECT_EQ(launcher.index, 1);
  EXPECT_EQ(pass(), -2);  // nothing left

  // A piece of a record is no key, and is not taken for one.
  const unsigned char piece[10] = {0};
  key_event ev{};
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  kbd_fd[4] = fds[0];
  ASSERT_EQ(write(fds[1], piece, sizeof piece), static_cast<ssize_t>(sizeof piece));
  EXPECT_EQ(event_reads(4, &ev), -1);
  EXPECT_EQ(ev.code, 0u);
  // A device whose other end is gone is closed, not waited on again.
  close(fds[1]);
  EXPECT_EQ(event_reads(4, &ev), -1);
  EXPECT_EQ(kbd_fd[4], -1);
}

TEST_F(Loop, OnlyTheNodesThatOpenHoldASlotAndEachWaitGetsItsWholeTimeout) {
  ASSERT_TRUE(zr::test::make_dirs(root.at("/dev/input")));
  const std::string node = root.at("/dev/input/event3");
  ASSERT_EQ(mkfifo(node.c_str(), 0600), 0);
  const int writer = open(node.c_str(), O_RDWR | O_CLOEXEC);  // so the blocking open returns
  ASSERT_GE(writer, 0);
  keyboard_init();
  for (int i = 0; i < kInputSlots; ++i) EXPECT_EQ(kbd_fd[i] >= 0, i == 3) << i;

  const timeval before = event_timeout;
  const timeval short_wait{0, 10000};
  EXPECT_EQ(keyboard_wait_event(0, 0, nullptr, nullptr, nullptr, &short_wait), -1);
  EXPECT_EQ(short_wait.tv_usec, 10000);  // the caller's record is not used up
  EXPECT_EQ(event_timeout.tv_sec, before.tv_sec);
  EXPECT_EQ(event_timeout.tv_usec, before.tv_usec);

  input_event rec{};
  rec.type = EV_KEY;
  rec.code = KEY_DOWN;
  rec.value = 1;
  ASSERT_EQ(write(writer, &rec, sizeof rec), static_cast<ssize_t>(sizeof rec));
  ASSERT_EQ(keyboard_wait_event(0, 0, nullptr, nullptr, nullptr, &kBrief), 0);
  for (int i = 0; i < kInputSlots; ++i) EXPECT_EQ(kbdevent_id[i], i == 3 ? 1 : 0);
  EXPECT_EQ(keyboard_update(), 0);
  EXPECT_EQ(launcher.index, 5);
  keyboard_reinit();
  for (int fd : kbd_fd) EXPECT_EQ(fd, -1);
  close(writer);
}

TEST_F(Loop, TwoDevicesReadyInOnePassAreHandledInSlotOrder) {
  open_slot(1);
  open_slot(4);
  send(4, EV_KEY, KEY_LEFT, 1);  // written first, handled second
  send(1, EV_KEY, KEY_DOWN, 1);
  EXPECT_EQ(pass(), 0);
  // DOWN from 0 gives 5, then LEFT in the bottom row gives 9.
  EXPECT_EQ(launcher.index, 9);
}

TEST_F(Loop, EachRouteHandsTheKeyToItsReceiverAndPagesLeaveByTheirRoute) {
  event_timeout = kBrief;
  open_slot(0);
  // A key and its synchronisation record, as the loop takes them.
  auto deliver = [&](uint16_t code) {
    key(0, code, 1);
    launcher_pass(launcher);
    launcher_pass(launcher);
  };
  deliver(KEY_RIGHT);
  EXPECT_EQ(launcher.index, 1);

  // A card: the prompt has the keys; the choice "open" installs the browser
  // on the card's folder, which then has them.
  post_card_change(true);
  launcher_pass(launcher);
  EXPECT_EQ(current_receiver(launcher), key_receiver::prompt);
  deliver(KEY_RIGHT);
  EXPECT_EQ(launcher.index, 1);
  EXPECT_EQ(launcher.msgbox_sel, 1);
  page_calls.clear();
  deliver(BTN_WEST);
  EXPECT_EQ(page_calls, (strings{"browser.init " + root.at("/sdcard/game"), "browser.onrender"}));
  zr::test::browser_onkey_result = 7;
  page_calls.clear();
  deliver(KEY_UP);
  EXPECT_EQ(page_calls, (strings{"browser.onkey 103 1", "browser.onrender"}));
  EXPECT_EQ(launcher.line_sel, 0);

  // The browser finishing there leads nowhere: the card is dismissed, and the
  // menu has the keys and the screen though the card is still in.
  zr::test::browser_onkey_result = 1;
  page_calls.clear();
  deliver(KEY_B);
  EXPECT_EQ(page_calls, (strings{"browser.onkey 48 1", "browser.deinit"}));
  EXPECT_EQ(launcher.pagemode, nullptr);
  EXPECT_EQ(current_receiver(launcher), key_receiver::menu);
  EXPECT_EQ(pixel(4, 4), zr::test::icon_colour(1));
  deliver(KEY_LEFT);
  EXPECT_EQ(launcher.index, 0);

  // Pulled and another inserted between two passes: the new card prompts.
  post_card_change(false);
  post_card_change(true);
  launcher_pass(launcher);
  EXPECT_EQ(current_receiver(launcher), key_receiver::prompt);

  // A page leads where its record says when it finishes on the card's route:
  // the system information on to the key test.
  switch_page(&testmode_page, nullptr);
  zr::test::testmode_onkey_result = 1;
  page_calls.clear();
  deliver(BTN_WEST);
  EXPECT_EQ(page_calls,
            (strings{"testmode.onkey 308 1", "testmode.deinit", "testqa.init (none)", "testqa.onrender"}));
  EXPECT_EQ(launcher.pagemode, &testqa_page);
  EXPECT_TRUE(launcher.pagemode_init);

  // The card goes: its page goes with it, for the menu, at once. Keys it
  // would have had go to the menu.
  page_calls.clear();
  post_card_change(false);
  launcher_pass(launcher);
  EXPECT_EQ(page_calls, strings{"testqa.deinit"});
  EXPECT_EQ(launcher.pagemode, nullptr);
  EXPECT_EQ(pixel(4, 4), zr::test::icon_colour(0));
  deliver(KEY_RIGHT);
  EXPECT_EQ(launcher.index, 1);

  // The browser of the local games, from the bottom row: a card in or out
  // meanwhile leaves it where it is; its 1 goes back to the menu.
  deliver(KEY_DOWN);
  page_calls.clear();
  zr::test::browser_onkey_result = 0;
  deliver(KEY_DOWN);
  EXPECT_EQ(page_calls, (strings{"browser.init " + root.at("/sdcard/games_list"), "browser.onrender"}));
  EXPECT_TRUE(launcher.browser_local_game);
  post_card_change(true);
  post_card_change(false);
  launcher_pass(launcher);
  EXPECT_EQ(launcher.pagemode, &browser_page);
  zr::test::browser_onkey_result = 1;
  zr::test::fake_tick = 777777;
  page_calls.clear();
  deliver(KEY_B);
  EXPECT_EQ(page_calls, (strings{"browser.onkey 48 1", "browser.deinit"}));
  EXPECT_FALSE(launcher.browser_local_game);
  EXPECT_EQ(launcher.rungame_time, 777777u);
  EXPECT_EQ(pixel(4, 4), zr::test::icon_colour(6));
}

TEST_F(Loop, PagesSwitchOldDeinitFirstAndReturnToThePreviewWhenItWasShown) {
  switch_page(&zr::test::probe_page, nullptr);
  switch_page(&browser_page, "/x");
  EXPECT_EQ(page_calls, (strings{"probe.init (none)", "probe.deinit", "browser.init /x"}));
  launcher.isSecondpage = true;
  launcher.index = 4;
  deytestui();
  render(launcher);
  EXPECT_EQ(pixel(4, 4), zr::test::preview_colour(4));
  EXPECT_EQ(launcher.pagemode, nullptr);
}

TEST_F(Loop, TheScreenShowsWhoeverReceivesTheKeys) {
  event_timeout = kBrief;
  open_slot(0);
  auto pass_and_paint = [&](uint16_t code, int32_t value) {
    key(0, code, value);
    launcher_pass(launcher);  // the key
    launcher_pass(launcher);  // its synchronisation record
  };
  // The menu is painted at start, then only when the selection moves.
  launcher_pass(launcher);
  EXPECT_EQ(pixel(4, 4), zr::test::icon_colour(0));
  pass_and_paint(KEY_RIGHT, 1);
  EXPECT_EQ(pixel(4, 4), zr::test::icon_colour(1));
  EXPECT_EQ(launcher.curindex, 1);
  // A key that changes nothing paints nothing.
  g_fb.buffer[4 * g_fb.width + 4] = 0xFF123456u;
  pass_and_paint(KEY_RIGHT, 0);
  EXPECT_EQ(pixel(4, 4), 0xFF123456u);
  // The preview of the highlighted game.
  pass_and_paint(BTN_WEST, 1);
  EXPECT_EQ(current_receiver(launcher), key_receiver::preview);
  EXPECT_EQ(pixel(4, 4), zr::test::preview_colour(1));

  // A page with the keys is painted whole on taking them, then after each key.
  pass_and_paint(BTN_WEST, 0);
  launcher.isSecondpage = false;
  launcher.browser_local_game = true;
  switch_page(&browser_page, "/games");
  page_calls.clear();
  launcher_pass(launcher);
  EXPECT_EQ(page_calls, strings{"browser.onrender"});
  page_calls.clear();
  launcher_pass(launcher);
  EXPECT_TRUE(page_calls.empty());
  pass_and_paint(KEY_DOWN, 1);
  EXPECT_EQ(page_calls, (strings{"browser.onkey 108 1", "browser.onrender"}));
}

}  // namespace
