// The real launcher program's local games browser on the sample console, on
// the preloaded DRM double with key devices as named pipes: the preview page
// of a title starts the selected game in the emulator stand-in, is shown
// again when the game ends, follows the selection and leaves with B.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/sample_console/console.h"
#include "input/input_devices.h"
#include "tests/core/launcher_program_test.h"
#include "tests/support/console_stage.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

namespace {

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
  ASSERT_EQ(settles_on(p, frames.local_games(list, 0)), "") << p.out();
  for (int i = 0; i < game; ++i) ASSERT_TRUE(keys.tap(0, KEY_DOWN));
  ASSERT_EQ(settles_on(p, frames.local_games(list, game)), "");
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
  ASSERT_EQ(settles_on(p, frames.local_games(list, vantorel)), "");
  ASSERT_TRUE(keys.tap(0, KEY_B));
  ASSERT_EQ(settles_on(p, frames.menu(5)), "");
  EXPECT_EQ(zr::test::games_log(root.path()).size(), 1u);
  EXPECT_TRUE(p.running());
}

}  // namespace
