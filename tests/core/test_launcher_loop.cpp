// The launcher loop: input records as the kernel delivers them, the routing
// of each event by the launcher state, and what gets painted between events.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/input.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/launcher_loop.h"
#include "core/launcher_state.h"
#include "core/menu.h"
#include "core/renderer.h"
#include "image/processdisp.h"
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
  key(2, KEYCODE_RIGHT, 1);
  EXPECT_EQ(pass(), 0);  // the key
  EXPECT_EQ(menu::index, 1);
  EXPECT_EQ(pass(), -1);  // its synchronisation record reaches no handler
  EXPECT_EQ(menu::index, 1);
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
  rec.code = KEYCODE_DOWN;
  rec.value = 1;
  ASSERT_EQ(write(writer, &rec, sizeof rec), static_cast<ssize_t>(sizeof rec));
  ASSERT_EQ(keyboard_wait_event(0, 0, nullptr, nullptr, nullptr, &kBrief), 0);
  for (int i = 0; i < kInputSlots; ++i) EXPECT_EQ(kbdevent_id[i], i == 3 ? 1 : 0);
  EXPECT_EQ(keyboard_update(), 0);
  EXPECT_EQ(menu::index, 5);
  keyboard_reinit();
  for (int fd : kbd_fd) EXPECT_EQ(fd, -1);
  close(writer);
}

TEST_F(Loop, TwoDevicesReadyInOnePassAreHandledInSlotOrder) {
  open_slot(1);
  open_slot(4);
  send(4, EV_KEY, KEYCODE_LEFT, 1);  // written first, handled second
  send(1, EV_KEY, KEYCODE_DOWN, 1);
  EXPECT_EQ(pass(), 0);
  // DOWN from 0 gives 5, then LEFT in the bottom row gives 9.
  EXPECT_EQ(menu::index, 9);
}

TEST_F(Loop, EachRouteHandsTheKeyToItsReceiver) {
  open_slot(0);
  auto deliver = [&](uint16_t code) {
    send(0, EV_KEY, code, 1);
    EXPECT_EQ(pass(), 0);
  };

  // A page installed while no card is in and the browser flag is clear: the
  // menu has the keys and the page stays.
  switch_page(&zr::test::probe_page, "/somewhere");
  EXPECT_EQ(page_calls, strings{"probe.init /somewhere"});
  deliver(KEYCODE_RIGHT);
  EXPECT_EQ(menu::index, 1);
  EXPECT_EQ(pagemode, &zr::test::probe_page);
  EXPECT_EQ(current_receiver(), key_receiver::menu);

  // With a card in, the page takes it; a result other than 1 keeps it.
  sdCardExist = 1;
  page_calls.clear();
  zr::test::probe_onkey_result = 7;
  deliver(KEYCODE_UP);
  EXPECT_EQ(page_calls, strings{"probe.onkey 103 1"});
  EXPECT_EQ(pagemode, &zr::test::probe_page);
  EXPECT_EQ(menu::line_sel, 0);
  // The system information page finishing on the card's route leads on to
  // the QA key test.
  switch_page(&testmode_page, nullptr);
  zr::test::testmode_onkey_result = 1;
  page_calls.clear();
  deliver(KEYCODE_WEST);
  EXPECT_EQ(page_calls, (strings{"testmode.onkey 308 1", "testmode.deinit", "testqa.init (none)"}));
  EXPECT_EQ(pagemode, &testqa_page);
  EXPECT_EQ(pagemode_init, 1);
  EXPECT_EQ(sdCardExist, 1);
  // Any other page finishing there dismisses the card: back to the menu.
  switch_page(&zr::test::probe_page, nullptr);
  zr::test::probe_onkey_result = 1;
  page_calls.clear();
  deliver(KEYCODE_B);
  EXPECT_EQ(page_calls, (strings{"probe.onkey 48 1", "probe.deinit"}));
  EXPECT_EQ(pagemode, nullptr);
  EXPECT_EQ(sdCardExist, 0);
  EXPECT_EQ(show_paint, 1);
  sdCardExist = 1;

  // A card in, no page, no prompt shown: the key goes nowhere.
  pagemode = nullptr;
  page_calls.clear();
  deliver(KEYCODE_RIGHT);
  EXPECT_TRUE(page_calls.empty());
  EXPECT_EQ(menu::index, 1);
  EXPECT_EQ(current_receiver(), key_receiver::nobody);

  // The browser entered from the menu takes the keys; its 1 goes back to
  // the menu with a repaint.
  sdCardExist = 0;
  browser_local_game = 1;
  deliver(KEYCODE_RIGHT);  // no page yet: dropped
  EXPECT_EQ(menu::index, 1);
  switch_page(&browser_page, "/games");
  page_calls.clear();
  zr::test::browser_onkey_result = 1;
  curindex = 1;
  deliver(KEYCODE_B);
  EXPECT_EQ(page_calls, (strings{"browser.onkey 48 1", "browser.deinit"}));
  EXPECT_EQ(pagemode, nullptr);
  EXPECT_EQ(browser_local_game, 0);
  EXPECT_EQ(pagemode_init, 0);
  EXPECT_EQ(show_paint, 1);
  EXPECT_EQ(rungame_time, zr::test::fake_tick);
  EXPECT_EQ(pixel(4, 4), zr::test::icon_colour(1));

  // Back on the menu: its keys stamp the time of the last key.
  zr::test::fake_tick = 777777;
  deliver(KEYCODE_LEFT);
  EXPECT_EQ(menu::index, 0);
  EXPECT_EQ(rungame_time, 777777u);
}

TEST_F(Loop, PagesSwitchOldDeinitFirstAndReturnToThePreviewWhenItWasShown) {
  switch_page(&zr::test::probe_page, nullptr);
  switch_page(&browser_page, "/x");
  EXPECT_EQ(page_calls, (strings{"probe.init (none)", "probe.deinit", "browser.init /x"}));
  isSecondpage = 1;
  curindex = 4;
  deytestui();
  EXPECT_EQ(pixel(4, 4), zr::test::preview_colour(4));
  EXPECT_EQ(pagemode, nullptr);
}

TEST_F(Loop, TheScreenShowsWhoeverReceivesTheKeys) {
  open_slot(0);
  auto pass_and_paint = [&](uint16_t code, int32_t value) {
    key(0, code, value);
    launcher_pass();  // the key
    launcher_pass();  // its synchronisation record
  };
  // The menu is painted at start, then only when asked.
  prepaint = 0;
  show_paint = 1;
  render(false);
  EXPECT_EQ(pixel(4, 4), zr::test::icon_colour(0));
  pass_and_paint(KEYCODE_RIGHT, 1);
  EXPECT_EQ(pixel(4, 4), zr::test::icon_colour(1));
  EXPECT_EQ(curindex, 1);
  // A key that changes nothing paints nothing.
  g_fb.buffer[4 * g_fb.width + 4] = 0xFF123456u;
  pass_and_paint(KEYCODE_RIGHT, 0);
  EXPECT_EQ(pixel(4, 4), 0xFF123456u);
  // The preview of the highlighted game.
  pass_and_paint(KEYCODE_WEST, 1);
  EXPECT_EQ(pixel(4, 4), zr::test::preview_colour(1));

  // A page with the keys is painted whole on taking them, then after each key.
  isSecondpage = 0;
  browser_local_game = 1;
  switch_page(&browser_page, "/games");
  page_calls.clear();
  render(false);
  EXPECT_EQ(page_calls, strings{"browser.onrender"});
  page_calls.clear();
  render(false);
  EXPECT_TRUE(page_calls.empty());
  pass_and_paint(KEYCODE_DOWN, 1);
  EXPECT_EQ(page_calls, (strings{"browser.onkey 108 1", "browser.onrender"}));

  // The receiver changes back to the menu while the page stays installed: the
  // menu is drawn whole at once.
  browser_local_game = 0;
  page_calls.clear();
  g_fb.buffer[4 * g_fb.width + 4] = 0xFF123456u;
  render(false);
  EXPECT_TRUE(page_calls.empty());
  EXPECT_EQ(pixel(4, 4), zr::test::icon_colour(1));
}

}  // namespace
