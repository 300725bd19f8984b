// The real launcher program on the sample console, on the preloaded DRM
// double with key devices as named pipes: the local games preview starts the
// selected game in the emulator stand-in, is shown again when the game ends,
// follows the selection and leaves with B; a shoulder key held on a device
// that does not repeat leaves either preview; the log is out as written.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/makers/sample_console/console.h"
#include "host/runs/console_screens/sample_screens.h"
#include "input/input_devices.h"
#include "tests/core/launcher_program_test.h"
#include "tests/support/console_stage.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

namespace {

namespace seen = zr::screens::sample_screens;
using strings = std::vector<std::string>;
using zr::test::eventually;

using BrowserProgram = zr::test::SampleConsoleTest;

TEST_F(BrowserProgram, PreviewStartsTheSelectedGameIsBackAfterItAndFollowsTheSelection) {
  const std::string list = "/sdcard/games_list";
  zr::test::frame_composer frames(root.path());
  const strings names = frames.listing(list);
  const auto vantorel_at = std::find(names.begin(), names.end(), "Vantorel.nes");
  ASSERT_NE(vantorel_at, names.end());
  const int vantorel = int(vantorel_at - names.begin());
  // The line above it is a game of the list, not one of its folders.
  const int game = vantorel - 1;
  ASSERT_GE(game, 0);
  const auto& files = zr::sample::card_games();
  ASSERT_TRUE(std::any_of(files.begin(), files.end(), [&](const zr::sample::game_file& f) {
    return f.folder == list && f.name == names[game];
  })) << names[game];
  const auto common = frames.picture("local_games_prev.jpg");
  const auto vantorel_page = frames.picture("vantorel_prev.jpg");

  zr::test::Program p(ZIRUREZ_LAUNCHER, root.path(), options());
  ASSERT_EQ(settles_on(p, frames.menu(0)), "") << p.out() << p.err();
  ASSERT_TRUE(keys.tap(0, KEY_DOWN));
  ASSERT_TRUE(keys.tap(0, KEY_DOWN));
  ASSERT_EQ(settles_on(p, seen::local_games(0)), "") << p.out();
  for (int i = 0; i < game; ++i) ASSERT_TRUE(keys.tap(0, KEY_DOWN));
  ASSERT_EQ(settles_on(p, seen::local_games(game)), "");
  ASSERT_TRUE(keys.tap(0, BTN_TL));
  ASSERT_EQ(settles_on(p, common), "");

  // A on the preview: the emulator gets the selected game.
  ASSERT_TRUE(keys.tap(0, KEY_A));
  ASSERT_TRUE(eventually(p, [&] { return zr::test::games_log(root.path()).size() == 1; }))
      << p.out();
  EXPECT_EQ(zr::test::games_log(root.path()),
            strings{"retroarch -y 12 -c " + root.at("/usr/share/lib/qvz66.cfg") + " -L " +
                    root.at("/usr/share/lib/nestopia_libretro.so") + " " + root.at(list) + "/" +
                    names[game] + " key_mode=0"});
  // Once the game has ended, the preview is drawn again on the frame brought back.
  ASSERT_TRUE(eventually(p, [&] {
    return p.out().find("\"--------------------\n") != std::string::npos;
  })) << p.out();
  ASSERT_EQ(settles_on(p, common), "") << p.out();

  // A step under the preview: the Vantorel title's own picture; B shows the
  // list with that title selected, and B again the menu.
  ASSERT_TRUE(keys.tap(0, KEY_DOWN));
  ASSERT_EQ(settles_on(p, vantorel_page), "");
  ASSERT_TRUE(keys.tap(0, KEY_B));
  ASSERT_EQ(settles_on(p, seen::local_games(vantorel)), "");
  ASSERT_TRUE(keys.tap(0, KEY_B));
  ASSERT_EQ(settles_on(p, frames.menu(5)), "");
  EXPECT_EQ(zr::test::games_log(root.path()).size(), 1u);
  EXPECT_TRUE(p.running());
}

TEST_F(BrowserProgram, AShoulderKeyHeldOnADeviceThatDoesNotRepeatLeavesEitherPreviewAfterFiveSeconds) {
  const std::string list = "/sdcard/games_list";
  zr::test::frame_composer frames(root.path());
  zr::test::Program p(ZIRUREZ_LAUNCHER, root.path(), options());
  ASSERT_EQ(settles_on(p, frames.menu(0)), "") << p.out() << p.err();

  // The menu's preview: BTN_TL pressed, and nothing more until its release.
  ASSERT_TRUE(keys.tap(0, BTN_WEST));
  ASSERT_EQ(settles_on(p, frames.preview(0)), "");
  ASSERT_TRUE(keys.press(0, BTN_TL));
  ASSERT_EQ(settles_on(p, frames.menu(0)), "") << "the hold did not end the preview";
  ASSERT_TRUE(keys.release(0, BTN_TL));

  // The browser's preview: the press that opens it starts the hold.
  ASSERT_TRUE(keys.tap(0, KEY_DOWN));
  ASSERT_TRUE(keys.tap(0, KEY_DOWN));
  ASSERT_EQ(settles_on(p, seen::local_games(0)), "") << p.out();
  ASSERT_TRUE(keys.press(1, BTN_TL));
  ASSERT_EQ(settles_on(p, frames.picture("local_games_prev.jpg")), "");
  ASSERT_EQ(settles_on(p, seen::local_games(0)), "") << "the hold did not end the browser's preview";
  ASSERT_TRUE(keys.release(1, BTN_TL));
  ASSERT_TRUE(keys.tap(1, KEY_DOWN));
  ASSERT_EQ(settles_on(p, seen::local_games(1)), "");
}

TEST_F(BrowserProgram, LogLinesAreOutAsSoonAsTheyAreWritten) {
  // An empty list: A prints its line and starts nothing that would flush it.
  const std::string list = root.at("/sdcard/games_list");
  if (DIR* d = ::opendir(list.c_str())) {
    while (const dirent* e = ::readdir(d)) {
      if (e->d_type == DT_REG) {
        EXPECT_EQ(::unlink((list + "/" + e->d_name).c_str()), 0);
      }
    }
    ::closedir(d);
  }
  zr::test::frame_composer frames(root.path());
  zr::test::Program p(ZIRUREZ_LAUNCHER, root.path(), options());
  ASSERT_EQ(settles_on(p, frames.menu(0)), "") << p.out() << p.err();
  ASSERT_TRUE(keys.tap(0, KEY_DOWN));
  ASSERT_TRUE(keys.tap(0, KEY_DOWN));
  ASSERT_TRUE(keys.tap(0, KEY_A));
  EXPECT_TRUE(eventually(p, [&] { return p.out().find("browser.cpp =586 \n") != std::string::npos; }))
      << "the line is still in the program's buffer: " << p.out();
}

}  // namespace
