// The main menu's keys: navigation, the preview page, the hold that leaves
// it, and game start through the staged start scripts.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/launcher_state.h"
#include "core/menu.h"
#include "core/renderer.h"
#include "facade/drawing.h"
#include "host/makers/png_write/png_write.h"
#include "input/input_devices.h"
#include "pages/preview_hold.h"
#include "tests/core/launcher_fixture.h"

namespace {

using zr::test::Launcher;
using strings = std::vector<std::string>;

class Menu : public Launcher {
 protected:
  // A key from pad 0 as the loop hands it on: the pad's hold follows it first.
  static void pad_key(uint16_t code, int32_t value) {
    if (follow_key_hold(launcher.tl_holds, 0, key_event{code, value, EV_KEY}, zr::test::fake_tick))
      parse(code, value, 1);
  }
  static void press(uint16_t code) { pad_key(code, 1); }
  static void release(uint16_t code) { pad_key(code, 0); }
  static void tap(uint16_t code) {
    press(code);
    release(code);
  }
  static void repeat(uint16_t code) { pad_key(code, 2); }
  // The frame again, on a device that keeps its own copy of the screen:
  // every present is a call the double keeps, and it shows only what was told.
  static void use_copying_device() {
    {
      zr::test::CaptureStdout quiet;
      deinitfb();
    }
    zr::drmdouble::Topology copying = zr::drmdouble::single_output();
    copying.dirty_fb = true;
    zr::drmdouble::configure(copying);
    ASSERT_EQ(initfb(), 0);
    init_text(getframe());
  }
  // A key, then the renderer: the game the screen highlights, which must
  // be the one the next confirm acts on.
  int step(uint16_t code) {
    tap(code);
    render(launcher);
    if (launcher.pagemode == nullptr) {
      EXPECT_EQ(pixel(4, 4), zr::test::icon_colour(launcher.index));
    }
    return launcher.index;
  }
};

TEST_F(Menu, NavigationThroughBothRowsWithAToneForEachMove) {
  EXPECT_EQ(launcher.p2_status, 1);  // before any key
  struct move {
    uint16_t code;
    int index;
    int row;
  };
  // From game 0 in the top row: the examples of the menu's own rules.
  const move moves[] = {
      {KEY_LEFT, 4, 0},  {KEY_RIGHT, 0, 0}, {KEY_RIGHT, 1, 0}, {KEY_RIGHT, 2, 0},
      {KEY_UP, 7, 1},    {KEY_UP, 2, 0},    {KEY_DOWN, 7, 1},  {KEY_LEFT, 6, 1},
      {KEY_LEFT, 5, 1},  {KEY_LEFT, 9, 1},  {KEY_RIGHT, 5, 1}, {KEY_RIGHT, 6, 1},
  };
  for (const move& m : moves) {
    SCOPED_TRACE(std::to_string(m.code) + " to " + std::to_string(m.index));
    EXPECT_EQ(step(m.code), m.index);
    EXPECT_EQ(launcher.line_sel, m.row);
    EXPECT_EQ(tone_played(), "change");
  }
  EXPECT_TRUE(zr::test::page_calls.empty());
  EXPECT_EQ(launcher.pagemode, nullptr);
}

TEST_F(Menu, DownFromTheBottomRowOpensTheBrowserAndKeepsTheSelection) {
  step(KEY_RIGHT);
  step(KEY_RIGHT);
  EXPECT_EQ(step(KEY_DOWN), 7);
  tone_played();
  EXPECT_EQ(step(KEY_DOWN), 7);
  EXPECT_EQ(tone_played(), "change");
  EXPECT_EQ(launcher.pagemode, &browser_page);
  EXPECT_EQ(launcher.pagemode_init, 1);
  EXPECT_EQ(launcher.browser_local_game, 1);
  EXPECT_EQ(launcher.line_sel, 1);
  EXPECT_EQ(zr::test::page_calls,
            (strings{"browser.init " + root.at("/sdcard/games_list"), "browser.onrender"}));
}

TEST_F(Menu, ConfirmOpensThePreviewAndASecondConfirmStartsTheGame) {
  step(KEY_RIGHT);
  step(KEY_RIGHT);
  tone_played();
  press(BTN_WEST);
  EXPECT_EQ(launcher.isSecondpage, 1);
  EXPECT_EQ(launcher.p2_status, 1);
  render(launcher);
  EXPECT_EQ(pixel(4, 4), zr::test::preview_colour(2));
  EXPECT_EQ(tone_played(), "select");
  release(BTN_WEST);  // the release of the press that opened it starts nothing
  EXPECT_TRUE(games_started().empty());

  // On the preview, arrows sound nothing and change nothing.
  for (uint16_t code : {KEY_LEFT, KEY_RIGHT, KEY_UP, KEY_DOWN}) tap(code);
  render(launcher);
  EXPECT_EQ(pixel(4, 4), zr::test::preview_colour(2));
  EXPECT_EQ(tone_played(), "");
  EXPECT_EQ(launcher.index, 2);
  EXPECT_EQ(launcher.pagemode, nullptr);

  // Either confirm code pressed, the other released.
  press(BTN_WEST);
  EXPECT_EQ(launcher.p2_status, 0);
  EXPECT_EQ(tone_played(), "");
  EXPECT_TRUE(games_started().empty());
  release(BTN_TR);
  EXPECT_EQ(tone_played(), "select");
  EXPECT_EQ(games_started(), strings{"/data/start1.sh 2 key_mode=0"});
  EXPECT_EQ(launcher.startgame, 2);
  EXPECT_EQ(launcher.isSecondpage, 0);
  EXPECT_EQ(launcher.p2_status, 0);
  EXPECT_EQ(disablekey, 0);
  EXPECT_EQ(launcher.index, 2);
}

TEST_F(Menu, HoldingTheShoulderKeyLeavesThePreviewOnlyAfterMoreThanFiveSeconds) {
  press(BTN_WEST);
  release(BTN_WEST);
  zr::test::fake_tick = 10000;
  press(BTN_TL);
  release(BTN_TL);  // a short press does nothing, nor the repeat a pad sends late
  zr::test::fake_tick = 16000;
  repeat(BTN_TL);
  EXPECT_EQ(launcher.isSecondpage, 1);
  zr::test::fake_tick = 20000;
  press(BTN_TL);
  EXPECT_EQ(launcher.isSecondpage, 1);
  for (uint32_t t : {20250u, 23000u, 25000u}) {  // exactly 5000 is not enough
    zr::test::fake_tick = t;
    repeat(BTN_TL);
    EXPECT_EQ(launcher.isSecondpage, 1) << t;
  }
  zr::test::fake_tick = 25001;
  repeat(BTN_TL);
  EXPECT_EQ(launcher.isSecondpage, 0);
  render(launcher);
  EXPECT_EQ(pixel(4, 4), zr::test::icon_colour(0));
  EXPECT_EQ(tone_played(), "select");  // only the confirm that opened it
  // Autorepeat of the key on the menu itself does nothing.
  zr::test::fake_tick = 40000;
  repeat(BTN_TL);
  EXPECT_EQ(launcher.isSecondpage, 0);
  EXPECT_EQ(launcher.index, 0);
}

TEST_F(Menu, HoldMeasuredAcrossTheWrapOfTheTick) {
  press(BTN_TR);
  release(BTN_TR);
  zr::test::fake_tick = 0xFFFFF000u;
  press(BTN_TL);
  zr::test::fake_tick = 0xFFFFF000u + 5001;  // wrapped past zero
  repeat(BTN_TL);
  EXPECT_EQ(launcher.isSecondpage, 0);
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

// Back from a game, the owner sees the menu with the game they started, told
// to the device once, and text draws into the new frame.
TEST_F(Menu, AfterAGameTheMenuOfThatGameIsPresentedOnceAndTextDrawsIntoTheNewFrame) {
  use_copying_device();
  for (int i = 0; i < 3; ++i) step(KEY_RIGHT);
  tap(BTN_WEST);
  render(launcher);
  press(BTN_WEST);
  zr::drmdouble::clear_calls();
  {
    zr::test::CaptureStdout quiet;
    release(BTN_WEST);
    render(launcher);
  }
  EXPECT_EQ(games_started(), strings{"/data/start1.sh 3 key_mode=0"});
  EXPECT_EQ(zr::drmdouble::dirtyfb_calls().size(), 2u) << "the black before the game, the menu after it";
  const auto shown = zr::drmdouble::shown_frame();
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->pixel(4, 4), zr::test::icon_colour(3) & 0xFFFFFFu);
  EXPECT_EQ(shown->pixel(640, 360), zr::test::ground_colour() & 0xFFFFFFu);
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
  key(0, BTN_WEST, 1);
  key(0, BTN_WEST, 0);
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
  // Released, the menu draws nothing over what the frame held.
  predestroy();
  drawcolor(0xFF123456u);
  draw_menu(3);
  EXPECT_EQ(pixel(4, 4), 0xFF123456u);
  bmap icon{};
  {
    zr::test::CaptureStderr err;
    preloadinit(root.at("/nowhere/").c_str(), 3, &icon);
    EXPECT_NE(err.text().find(root.at("/nowhere/game_3.png")), std::string::npos);
  }
  EXPECT_EQ(icon.fb_data, nullptr);
  {
    // A folder too long for the path is refused, not cut to another file.
    const std::string deep = root.at("/" + std::string(120, 'd') + "/");
    zr::test::CaptureStderr err;
    preloadinit(deep.c_str(), 1, &icon);
    EXPECT_EQ(err.text(), deep + "game_1.png: path too long\n");
  }
  // Missing pictures stay empty and draw nothing.
  {
    zr::test::CaptureStderr err;
    load_menu_pictures(root.at("/nowhere/"));
  }
  draw_menu(3);
  EXPECT_EQ(pixel(4, 4), 0xFF123456u);
  // The preview of game 6 over the whole screen; its record is released again.
  showpage(0, 6);
  EXPECT_EQ(pixel(4, 4), zr::test::preview_colour(6));
  // Tone numbers other than 0 and 1 load nothing.
  loadkeytone(2);
  EXPECT_EQ(tone_played(), "");
}

}  // namespace

namespace walk {

struct rgba {
  uint8_t r, g, b, a;
};

// A picture at (0, 0) of the menu's kind, pixel by pixel.
template <typename Pixel>
void write_picture(const std::string& path, uint32_t w, uint32_t h, bool alpha, Pixel pixel) {
  const int channels = alpha ? 4 : 3;
  std::vector<unsigned char> rows(std::size_t(w) * h * channels);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const rgba p = pixel(int(x), int(y));
      unsigned char* at = &rows[(std::size_t(y) * w + x) * channels];
      at[0] = p.r, at[1] = p.g, at[2] = p.b;
      if (alpha) at[3] = p.a;
    }
  zr::pngwrite::PngPicture pic;
  pic.width = w;
  pic.height = h;
  pic.color_type = alpha ? 6 : 2;
  pic.rows = rows.data();
  pic.stride = std::size_t(w) * channels;
  ASSERT_TRUE(zr::pngwrite::write_png_file(path, pic));
}

// An icon opaque to partly transparent inside [x0, x1) x [y0, y1) with a hole,
// and fully transparent elsewhere: what the firmware's art looks like.
auto blob(int x0, int y0, int x1, int y1, uint8_t tint) {
  return [=](int x, int y) -> rgba {
    const bool inside = x >= x0 && x < x1 && y >= y0 && y < y1;
    const bool hole = (x - x0) % 7 == 3 && (y - y0) % 5 == 2;
    if (!inside || hole) return {0, 0, 0, 0};
    return {tint, uint8_t(x * 3), uint8_t(y * 5), uint8_t(1 + (x + y) % 255)};
  };
}

}  // namespace walk

// The highlight moves by repainting only where the old or new icon can show;
// after every key of a walk through both rows and both wraps the frame is
// what a full repaint draws, on the plane too (a copying device shows only
// what presenting told it). The icons are placed to catch an edge: one at
// the frame's bottom right corner, one at its top left, two that overlap,
// one without alpha, one wholly transparent, one missing.
TEST_F(Menu, EveryMoveOfTheHighlightLeavesTheFrameAFullRepaintWouldDraw) {
  using walk::rgba;
  const std::string images = root.at("/walk/");
  ASSERT_TRUE(zr::test::make_dirs(images));
  walk::write_picture(images + "game_ground.png", 1280, 720, false, [](int x, int y) {
    return rgba{uint8_t(x), uint8_t(y), uint8_t(x ^ y), 255};
  });
  walk::write_picture(images + "game_0.png", 1280, 720, true, walk::blob(1180, 600, 1280, 720, 10));
  walk::write_picture(images + "game_1.png", 300, 200, true, walk::blob(100, 50, 250, 180, 20));
  walk::write_picture(images + "game_2.png", 320, 210, true, walk::blob(200, 100, 320, 210, 30));
  walk::write_picture(images + "game_3.png", 64, 48, false, [](int x, int y) {
    return rgba{uint8_t(200 + x), 40, uint8_t(y), 255};
  });
  walk::write_picture(images + "game_4.png", 400, 300, true, walk::blob(399, 299, 400, 300, 50));
  walk::write_picture(images + "game_5.png", 1280, 720, true, walk::blob(0, 0, 50, 40, 60));
  walk::write_picture(images + "game_6.png", 100, 100, true, [](int, int) { return rgba{9, 9, 9, 0}; });
  // No game_7.png.
  walk::write_picture(images + "game_8.png", 700, 500, true, walk::blob(420, 330, 700, 500, 80));
  walk::write_picture(images + "game_9.png", 1280, 720, true, walk::blob(600, 0, 1280, 30, 90));

  use_copying_device();
  predestroy();
  {
    zr::test::CaptureStderr missing;
    load_menu_pictures(images);
  }
  const std::size_t words = std::size_t(g_fb.width) * g_fb.height;
  render(launcher);

  const uint16_t keys[] = {KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, KEY_LEFT, KEY_DOWN,
                           KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, KEY_LEFT, KEY_LEFT,
                           KEY_LEFT,  KEY_LEFT,  KEY_LEFT,  KEY_UP,    KEY_LEFT, KEY_UP,   KEY_RIGHT,
                           KEY_UP,    KEY_LEFT,  KEY_UP,    KEY_RIGHT, KEY_UP};
  std::vector<bool> visited(10);
  for (uint16_t code : keys) {
    const int from = launcher.index;
    tap(code);
    render(launcher);
    SCOPED_TRACE("from game " + std::to_string(from) + " to game " + std::to_string(launcher.index));
    visited[launcher.index] = true;
    const std::vector<uint32_t> moved(g_fb.buffer, g_fb.buffer + words);
    const auto shown = zr::drmdouble::shown_frame();
    ASSERT_TRUE(shown);
    draw_menu(launcher.index);
    std::size_t differing = 0, not_shown = 0;
    for (std::size_t i = 0; i < words; ++i) {
      differing += moved[i] != g_fb.buffer[i];
      not_shown += shown->pixel(uint32_t(i % g_fb.width), uint32_t(i / g_fb.width)) != (moved[i] & 0xFFFFFFu);
    }
    EXPECT_EQ(differing, 0u) << "pixels the highlight's move left unlike a full repaint";
    EXPECT_EQ(not_shown, 0u) << "pixels drawn but never told to the device";
    // Go on from what the move drew, so that a fault can build up.
    std::copy(moved.begin(), moved.end(), g_fb.buffer);
  }
  EXPECT_EQ(std::count(visited.begin(), visited.end(), true), 10);
  tone_played();
}
