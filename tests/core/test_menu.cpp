// The main menu's keys: navigation, the preview page, the hold that leaves
// it, and game start through the staged start scripts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/launcher_state.h"
#include "core/menu.h"
#include "core/renderer.h"
#include "image/processdisp.h"
#include "input/input_devices.h"
#include "tests/core/launcher_fixture.h"
#include "text/graphics.h"
#include "text/textdraw.h"

namespace {

using zr::test::Launcher;
using strings = std::vector<std::string>;

class Menu : public Launcher {
 protected:
  static void press(uint16_t code) { parse(code, 1, 1); }
  static void release(uint16_t code) { parse(code, 0, 1); }
  static void tap(uint16_t code) {
    press(code);
    release(code);
  }
  static void repeat(uint16_t code) { parse(code, 2, 1); }
  // A key, then the menu's own repaint; the game now highlighted.
  int step(uint16_t code) {
    tap(code);
    EXPECT_EQ(prepaint, menu::index);
    EXPECT_EQ(show_paint, 1);
    show_paint = 0;
    return menu::index;
  }
};

TEST_F(Menu, NavigationThroughBothRowsWithAToneForEachMove) {
  EXPECT_EQ(p2_status, 1);  // before any key
  struct move {
    uint16_t code;
    int index;
    int row;
  };
  // From game 0 in the top row: the examples of the menu's own rules.
  const move moves[] = {
      {KEYCODE_LEFT, 4, 0},  {KEYCODE_RIGHT, 0, 0}, {KEYCODE_RIGHT, 1, 0}, {KEYCODE_RIGHT, 2, 0},
      {KEYCODE_UP, 7, 1},    {KEYCODE_UP, 2, 0},    {KEYCODE_DOWN, 7, 1},  {KEYCODE_LEFT, 6, 1},
      {KEYCODE_LEFT, 5, 1},  {KEYCODE_LEFT, 9, 1},  {KEYCODE_RIGHT, 5, 1}, {KEYCODE_RIGHT, 6, 1},
  };
  for (const move& m : moves) {
    SCOPED_TRACE(std::to_string(m.code) + " to " + std::to_string(m.index));
    EXPECT_EQ(step(m.code), m.index);
    EXPECT_EQ(menu::line_sel, m.row);
    EXPECT_EQ(tone_played(), "change");
  }
  EXPECT_TRUE(zr::test::page_calls.empty());
  EXPECT_EQ(pagemode, nullptr);
}

TEST_F(Menu, DownFromTheBottomRowOpensTheBrowserAndKeepsTheSelection) {
  step(KEYCODE_RIGHT);
  step(KEYCODE_RIGHT);
  EXPECT_EQ(step(KEYCODE_DOWN), 7);
  tone_played();
  EXPECT_EQ(step(KEYCODE_DOWN), 7);
  EXPECT_EQ(tone_played(), "change");
  EXPECT_EQ(pagemode, &browser_page);
  EXPECT_EQ(pagemode_init, 1);
  EXPECT_EQ(browser_local_game, 1);
  EXPECT_EQ(menu::line_sel, 1);
  EXPECT_EQ(zr::test::page_calls, strings{"browser.init " + root.at("/sdcard/games_list")});
}

TEST_F(Menu, ConfirmOpensThePreviewAndASecondConfirmStartsTheGame) {
  step(KEYCODE_RIGHT);
  step(KEYCODE_RIGHT);
  tone_played();
  press(KEYCODE_WEST);
  EXPECT_EQ(isSecondpage, 1);
  EXPECT_EQ(p2_status, 1);
  EXPECT_EQ(prepaint, 2);
  EXPECT_EQ(show_paint, 1);
  EXPECT_EQ(tone_played(), "select");
  release(KEYCODE_WEST);  // the release of the press that opened it starts nothing
  EXPECT_TRUE(games_started().empty());

  // On the preview, arrows sound nothing and change nothing.
  show_paint = 0;
  for (uint16_t code : {KEYCODE_LEFT, KEYCODE_RIGHT, KEYCODE_UP, KEYCODE_DOWN}) tap(code);
  EXPECT_EQ(tone_played(), "");
  EXPECT_EQ(menu::index, 2);
  EXPECT_EQ(show_paint, 0);
  EXPECT_EQ(pagemode, nullptr);

  // Either confirm code pressed, the other released.
  press(KEYCODE_WEST);
  EXPECT_EQ(p2_status, 0);
  EXPECT_EQ(tone_played(), "");
  EXPECT_TRUE(games_started().empty());
  release(KEYCODE_TR);
  EXPECT_EQ(tone_played(), "select");
  EXPECT_EQ(games_started(), strings{"/data/start1.sh 2 key_mode=0"});
  EXPECT_EQ(startgame, 2);
  EXPECT_EQ(isSecondpage, 0);
  EXPECT_EQ(p2_status, 0);
  EXPECT_EQ(disablekey, 0);
  EXPECT_EQ(menu::index, 2);
}

TEST_F(Menu, HoldingTheShoulderKeyLeavesThePreviewOnlyAfterMoreThanFiveSeconds) {
  press(KEYCODE_WEST);
  release(KEYCODE_WEST);
  show_paint = 0;
  zr::test::fake_tick = 20000;
  press(KEYCODE_TL);
  EXPECT_EQ(menu::prev_time, 20000u);
  release(KEYCODE_TL);  // a short press does nothing
  EXPECT_EQ(isSecondpage, 1);
  for (uint32_t t : {20250u, 23000u, 25000u}) {  // exactly 5000 is not enough
    zr::test::fake_tick = t;
    repeat(KEYCODE_TL);
    EXPECT_EQ(isSecondpage, 1) << t;
  }
  EXPECT_EQ(show_paint, 0);
  zr::test::fake_tick = 25001;
  repeat(KEYCODE_TL);
  EXPECT_EQ(isSecondpage, 0);
  EXPECT_EQ(show_paint, 1);
  EXPECT_EQ(tone_played(), "select");  // only the confirm that opened it
  // Autorepeat of the key on the menu itself does nothing.
  show_paint = 0;
  zr::test::fake_tick = 40000;
  repeat(KEYCODE_TL);
  EXPECT_EQ(show_paint, 0);
}

TEST_F(Menu, HoldMeasuredAcrossTheWrapOfTheTick) {
  press(KEYCODE_TR);
  release(KEYCODE_TR);
  zr::test::fake_tick = 0xFFFFF000u;
  press(KEYCODE_TL);
  zr::test::fake_tick = 0xFFFFF000u + 5001;  // wrapped past zero
  repeat(KEYCODE_TL);
  EXPECT_EQ(isSecondpage, 0);
}

TEST_F(Menu, GamesStartThroughTheirScriptWithTheKeyModeAroundThem) {
  const uint32_t mode_sets = static_cast<uint32_t>(zr::drmdouble::setcrtc_calls().size());
  struct game {
    int index;
    std::string line;
  };
  const game games[] = {
      {8, "/data/start.sh 8 key_mode=3"},
      {1, "/data/start1.sh 1 key_mode=3"},
      {4, "/data/start1.sh 4 key_mode=3"},
      {0, "/data/start1.sh 0 key_mode=0"},
      {9, "/data/start1.sh 9 key_mode=0"},
  };
  strings expected;
  for (const game& g : games) {
    SCOPED_TRACE(g.index);
    setGameIndex(g.index);
    EXPECT_EQ(prepaint, g.index);
    {
      zr::test::CaptureStdout quiet;
      rungame();
    }
    expected.push_back(g.line);
    EXPECT_EQ(games_started(), expected);
    EXPECT_EQ(key_mode(), "0\n");  // written back after every game
    EXPECT_EQ(disablekey, 0);
  }
  // The display was given back and taken again for each game.
  EXPECT_EQ(zr::drmdouble::setcrtc_calls().size(), mode_sets + 5);
  EXPECT_EQ(zr::drmdouble::open_nodes(), 1);
}

TEST_F(Menu, AfterAGameTheMenuIsBackWithItsHighlightAndTextDrawsIntoTheNewFrame) {
  curindex = 3;
  setGameIndex(3);
  {
    zr::test::CaptureStdout quiet;
    rungame();
  }
  EXPECT_EQ(pixel(4, 4), zr::test::icon_colour(3));
  EXPECT_EQ(pixel(640, 360), zr::test::ground_colour());
  // Text goes to the frame that is up now, not the one released.
  gr_color(255, 255, 255, 255);
  draw_text("W", 600, 400, 0);
  bool drawn = false;
  for (int y = 400; y < 440 && !drawn; ++y)
    for (int x = 600; x < 640 && !drawn; ++x) drawn = pixel(x, y) == 0xFFFFFFFFu;
  EXPECT_TRUE(drawn);
}

TEST_F(Menu, KeysQueuedDuringAGameAreDroppedAfterIt) {
  open_slot(0);
  key(0, KEYCODE_WEST, 1);
  key(0, KEYCODE_WEST, 0);
  setGameIndex(5);
  {
    zr::test::CaptureStdout quiet;
    rungame();
  }
  // Nothing is left for the launcher to read.
  const timeval brief{0, 1000};
  EXPECT_NE(keyboard_wait_event(0, 0, nullptr, nullptr, nullptr, &brief), 0)
      << "queued keys survived the game";
}

TEST_F(Menu, PictureOperationsReportAndLeaveMissingPicturesEmpty) {
  predestroy();
  EXPECT_EQ(game_ground_bmap.fb_data, nullptr);
  for (const bmap& icon : game_icon_bmap) EXPECT_EQ(icon.fb_data, nullptr);
  {
    zr::test::CaptureStderr err;
    preloadinit(root.at("/nowhere/").c_str(), 3, &game_icon_bmap[3]);
    EXPECT_NE(err.text().find(root.at("/nowhere/game_3.png")), std::string::npos);
  }
  EXPECT_EQ(game_icon_bmap[3].fb_data, nullptr);
  {
    // A folder too long for the path is refused, not cut to another file.
    const std::string deep = root.at("/" + std::string(120, 'd') + "/");
    zr::test::CaptureStderr err;
    preloadinit(deep.c_str(), 1, &game_icon_bmap[1]);
    EXPECT_EQ(err.text(), deep + "game_1.png: path too long\n");
  }
  // The preview of game 6 over the whole screen; its record is released again.
  showpage(0, 6);
  EXPECT_EQ(pixel(4, 4), zr::test::preview_colour(6));
  // Tone numbers other than 0 and 1 load nothing.
  loadkeytone(2);
  EXPECT_EQ(tone_played(), "");
}

}  // namespace
