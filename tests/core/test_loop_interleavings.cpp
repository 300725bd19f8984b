// What the screen shows is what the next key does, where the loop's events
// interleave as on the board: two devices ready in one wait, a card message
// landing between a key and the end of its pass, the clock moving between
// two readings, a hold on a device that goes away.
#include <gtest/gtest.h>
#include <linux/input.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/card_news.h"
#include "core/launcher_loop.h"
#include "core/launcher_state.h"
#include "facade/drawing.h"
#include "input/input_devices.h"
#include "pages/preview_hold.h"
#include "input/loop_wake.h"
#include "tests/core/launcher_fixture.h"

namespace {

using zr::test::page_calls;
using strings = std::vector<std::string>;

class Interleaving : public zr::test::Launcher {
 protected:
  void SetUp() override {
    Launcher::SetUp();
    event_timeout = {0, 20000};
    open_slot(0);
    open_slot(1);
  }
  // A key on `slot` and its synchronisation record, as the loop takes them.
  void deliver(int slot, uint16_t code, int32_t value = 1) {
    key(slot, code, value);
    launcher_pass(launcher);
    launcher_pass(launcher);
  }
  void tap(uint16_t code) {
    deliver(0, code, 1);
    deliver(0, code, 0);
  }
  // The game the screen shows, by its colour: the menu's highlight or the preview.
  int game_shown() {
    for (int n = 0; n < 10; ++n)
      if (pixel(4, 4) == zr::test::icon_colour(n) || pixel(4, 4) == zr::test::preview_colour(n)) return n;
    return -1;
  }
  // Confirm twice from the menu: the game that starts.
  std::string confirm_twice() {
    zr::test::CaptureStdout quiet;
    tap(BTN_WEST);
    tap(BTN_WEST);
    const strings started = games_started();
    return started.empty() ? "" : started.back();
  }
};

// RIGHT on one pad and DOWN into the local games on another, read in one
// pass: the menu was never painted with the new game, and the way back must
// not show the old one.
TEST_F(Interleaving, TwoDevicesInOneWaitThenBackFromTheBrowserShowTheGameConfirmStarts) {
  deliver(0, KEY_DOWN);  // bottom row, game 5
  key(0, KEY_RIGHT, 1);
  key(1, KEY_DOWN, 1);
  launcher_pass(launcher);  // both keys in one pass
  EXPECT_EQ(launcher.pagemode, &browser_page);
  launcher_pass(launcher);  // their synchronisation records
  zr::test::browser_onkey_result = 1;
  deliver(0, KEY_B);
  ASSERT_EQ(current_receiver(launcher), key_receiver::menu);
  EXPECT_EQ(game_shown(), 6);
  EXPECT_EQ(confirm_twice(), "/data/start1.sh 6 key_mode=0");
}

// A card's message taken in after a menu key of the same pass: the prompt
// comes over the menu, and the menu under it and after it shows the new game.
TEST_F(Interleaving, ACardLandingAfterAMenuKeyInOnePassShowsTheGameConfirmStarts) {
  key(0, KEY_RIGHT, 1);
  bool posted = false;
  // The card comes at the first reading of the clock after the key was taken.
  zr::test::after_reading = [&] {
    if (launcher.index == 1 && !posted) {
      post_card_change(true);
      posted = true;
    }
  };
  launcher_pass(launcher);
  zr::test::after_reading = nullptr;
  ASSERT_EQ(launcher.index, 1);
  ASSERT_EQ(current_receiver(launcher), key_receiver::prompt);
  EXPECT_EQ(game_shown(), 1) << "the menu under the prompt";
  launcher_pass(launcher);
  deliver(0, BTN_WEST);  // "Back to menu"
  ASSERT_EQ(current_receiver(launcher), key_receiver::menu);
  EXPECT_EQ(game_shown(), 1);
  EXPECT_EQ(confirm_twice(), "/data/start1.sh 1 key_mode=3");
}

// A pad without autorepeat says nothing between BTN_TL's press and release:
// the loop hands the hold on itself. The clock moves by a millisecond between
// the readings of the press's pass, then by one a pass: whenever the loop
// judges the 5 s passed, the preview agrees, and it is left soon after.
TEST_F(Interleaving, AHoldOnAPadWithoutAutorepeatLeavesThePreviewHoweverTheReadingsFall) {
  tap(BTN_WEST);
  ASSERT_EQ(current_receiver(launcher), key_receiver::preview);
  zr::test::after_reading = [] { ++zr::test::fake_tick; };
  deliver(0, BTN_TL, 1);
  zr::test::after_reading = nullptr;
  const uint32_t pressed = zr::test::fake_tick;
  for (uint32_t t = pressed + 4990; t < pressed + 5020 && current_receiver(launcher) == key_receiver::preview; ++t) {
    zr::test::fake_tick = t;
    launcher_pass(launcher);
  }
  EXPECT_EQ(current_receiver(launcher), key_receiver::menu) << "still on the preview, the hold held";
  EXPECT_EQ(game_shown(), 0);
}

// The devices closed, reopened or drained end a hold: a pad pulled while
// BTN_TL was down must not close the browser's preview by itself later.
TEST_F(Interleaving, AHoldEndsWithTheDevicesItWasOn) {
  const std::string hold_told = "browser.onkey 310 2";
  auto told = [&] {
    for (const std::string& call : page_calls)
      if (call == hold_told) return true;
    return false;
  };
  deliver(0, KEY_DOWN);
  deliver(0, KEY_DOWN);
  ASSERT_EQ(launcher.pagemode, &browser_page);
  // What ends the hold, each once: a pad pulled, a pad added, a drain.
  const std::function<void()> ends[] = {
      [] { request_input(input_request::close_all); },
      [] { request_input(input_request::reopen_all); },
      [] { keyboard_discard_pending(); },
  };
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    close_slots();
    keyboard_reinit();
    open_slot(0);
    deliver(0, BTN_TL, 1);
    ends[i]();
    launcher_pass(launcher);
    page_calls.clear();
    zr::test::fake_tick += 6000;
    launcher_pass(launcher);
    EXPECT_FALSE(told()) << "a hold outlived its device";
  }
  // Held on a device that stays, it is told.
  close_slots();
  keyboard_reinit();
  open_slot(0);
  deliver(0, BTN_TL, 1);
  zr::test::fake_tick += 6000;
  launcher_pass(launcher);
  EXPECT_TRUE(told());
}

// A hold belongs to the pad it is pressed on: BTN_TL pressed and released
// on a second pad leaves the first pad's hold as it is, and the loop hands
// that one on after 5 s though the first pad never repeats.
TEST_F(Interleaving, AHoldIsThePadsItIsPressedOn) {
  tap(BTN_WEST);
  ASSERT_EQ(current_receiver(launcher), key_receiver::preview);
  deliver(0, BTN_TL, 1);
  zr::test::fake_tick += 1000;
  deliver(1, BTN_TL, 1);
  deliver(1, BTN_TL, 0);
  zr::test::fake_tick += 4500;
  launcher_pass(launcher);
  EXPECT_EQ(current_receiver(launcher), key_receiver::menu) << "pad 0 still holds BTN_TL, 5.5 s after its press";
  EXPECT_EQ(game_shown(), 0);
}

// A hold the loop ended (the pads drained after a game, or reopened when a
// pad came) is over for the preview too: the held pad's own repeat, which
// goes on while the key stays down, leaves nothing, as on a pad that does
// not repeat.
TEST_F(Interleaving, ARepeatAfterTheLoopEndedTheHoldLeavesThePreviewAlone) {
  tap(BTN_WEST);
  ASSERT_EQ(current_receiver(launcher), key_receiver::preview);
  deliver(0, BTN_TL, 1);
  keyboard_discard_pending();
  zr::test::fake_tick += 6000;
  deliver(0, BTN_TL, 2);
  EXPECT_EQ(current_receiver(launcher), key_receiver::preview);
  // Pressed again, the new hold counts from its own press.
  deliver(0, BTN_TL, 0);
  deliver(0, BTN_TL, 1);
  zr::test::fake_tick += 5001;
  deliver(0, BTN_TL, 2);
  EXPECT_EQ(current_receiver(launcher), key_receiver::menu);
}

// A card inserted while the local games are open: back from them is the
// menu, and the card then gets its prompt; nobody dismissed it.
TEST_F(Interleaving, ACardInsertedWhileTheLocalGamesAreOpenPromptsOnTheWayBack) {
  deliver(0, KEY_DOWN);
  deliver(0, KEY_DOWN);
  ASSERT_EQ(launcher.pagemode, &browser_page);
  post_card_change(true);
  launcher_pass(launcher);
  EXPECT_EQ(launcher.pagemode, &browser_page) << "the open page stays";
  zr::test::browser_onkey_result = 1;
  deliver(0, KEY_B);
  EXPECT_EQ(launcher.pagemode, nullptr);
  EXPECT_FALSE(launcher.browser_local_game);
  ASSERT_EQ(current_receiver(launcher), key_receiver::prompt);
  EXPECT_EQ(pixel(4, 4), zr::test::icon_colour(5)) << "the prompt over the menu";
  EXPECT_EQ(pixel(1280 / 2, (720 - 220) / 2 + 1), 0xFFFFFFFFu) << "the prompt's frame";
  deliver(0, KEY_RIGHT);
  deliver(0, BTN_WEST);  // "Open its games"
  EXPECT_EQ(page_calls.back(), "browser.onrender");
  EXPECT_NE(std::find(page_calls.begin(), page_calls.end(), "browser.init " + root.at("/sdcard/game")),
            page_calls.end());
}

// DOWN into the local games and B out of them read in one pass: the page drew
// its first screen from init and was gone before the renderer ran.
TEST_F(Interleaving, APageOpenedAndLeftInOnePassLeavesTheMenuOnScreen) {
  static const page draws_at_init = {
      "draws", [](const char*) {
        drawcolor(0xFF0000FFu);
        return 0;
      },
      [] { return 0; }, [](uint16_t, int32_t) { return 1; }, [] { return 0; }};
  launcher_pass(launcher);
  ASSERT_EQ(game_shown(), 0);
  launcher.browser_local_game = true;
  switch_page(&draws_at_init, nullptr);
  deytestui();
  launcher_pass(launcher);
  EXPECT_EQ(game_shown(), 0);
  EXPECT_EQ(pixel(640, 360), zr::test::ground_colour());
}

// Records of other kinds share the keys' codes (a touch panel's
// ABS_MT_TOUCH_MAJOR is KEY_B's 48): they reach no receiver and start no hold.
TEST_F(Interleaving, OnlyKeyRecordsReachTheReceivers) {
  deliver(0, KEY_DOWN);
  deliver(0, KEY_DOWN);
  ASSERT_EQ(launcher.pagemode, &browser_page);
  page_calls.clear();
  zr::test::browser_onkey_result = 1;
  for (const uint16_t type : {EV_ABS, EV_MSC, EV_REL, EV_SW}) {
    send(0, type, KEY_B, 1);
    send(0, type, BTN_TL, 1);
    launcher_pass(launcher);
    launcher_pass(launcher);
  }
  EXPECT_TRUE(page_calls.empty()) << page_calls.front();
  EXPECT_EQ(hold_ms_left(launcher.tl_holds, zr::test::fake_tick), std::nullopt);
  EXPECT_EQ(launcher.pagemode, &browser_page);
}

}  // namespace
