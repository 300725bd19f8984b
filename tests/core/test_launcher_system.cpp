// The real launcher program on the preloaded DRM double, with key devices as
// named pipes and a staged console root: the menu walked, a preview left by
// the 5 s hold, games started through the start scripts, and what the player
// pressed during a game kept out of the menu.
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/keys/key_script.h"
#include "input/input_devices.h"
#include "tests/core/launcher_program_test.h"
#include "tests/support/console_stage.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

namespace {

using namespace std::chrono_literals;
using strings = std::vector<std::string>;
using zr::test::eventually;
using zr::test::frame_difference;

class LauncherProgram : public zr::test::StagedConsoleTest {
 protected:
  zr::test::Program::Options options() const {
    zr::test::Program::Options o = StagedConsoleTest::options();
    o.env.push_back("ZR_DRMDOUBLE_TIMES=" + root.at("/times.log"));
    return o;
  }


  // The launcher's own display events, in order: "setcrtc", "node_closed", ...
  strings display_events(pid_t pid) const {
    strings events;
    std::istringstream in(zr::test::read_file(root.at("/times.log")));
    for (std::string line; std::getline(in, line);) {
      std::istringstream f(line);
      std::string ns, who, event;
      f >> ns >> who >> event;
      if (who == std::to_string(pid) && (event == "node_closed" || event == "setcrtc")) events.push_back(event);
    }
    return events;
  }
};

TEST_F(LauncherProgram, WalksTheMenuOpensAPreviewAndStartsGamesThroughTheScripts) {
  zr::test::frame_composer frames(root.path());
  zr::test::Program p(ZIRUREZ_LAUNCHER, root.path(), options());
  ASSERT_EQ(settles_on(p, frames.menu(0)), "") << p.out() << p.err();

  // Both rows, both wraps, and the row change that keeps the column.
  struct step {
    uint16_t code;
    int shows;
  };
  for (const step& s : {step{KEY_RIGHT, 1}, {KEY_LEFT, 0}, {KEY_LEFT, 4}, {KEY_RIGHT, 0},
                        {KEY_DOWN, 5}, {KEY_LEFT, 9}, {KEY_RIGHT, 5}, {KEY_RIGHT, 6},
                        {KEY_UP, 1}, {KEY_DOWN, 6}, {KEY_RIGHT, 7}, {KEY_RIGHT, 8}}) {
    ASSERT_TRUE(keys.tap(0, s.code));
    ASSERT_EQ(settles_on(p, frames.menu(s.shows)), "") << "key " << s.code << " to game " << s.shows;
  }

  // The preview, left by holding L for over five seconds (with room for a
  // loaded machine that reads the press late).
  ASSERT_TRUE(keys.tap(1, BTN_WEST));
  ASSERT_EQ(settles_on(p, frames.preview(8)), "");
  ASSERT_TRUE(keys.hold_paced(1, BTN_TL, 6000));
  ASSERT_EQ(settles_on(p, frames.menu(8)), "");

  // Game 8 from its preview: a confirm press opens it, a second press and
  // release starts the game. The player's keys in the game stay there.
  ASSERT_TRUE(zr::test::hold_games(root.path()));
  ASSERT_TRUE(keys.tap(0, BTN_TR));
  ASSERT_EQ(settles_on(p, frames.preview(8)), "");
  ASSERT_TRUE(keys.tap(0, BTN_TR));
  ASSERT_TRUE(eventually(p, [&] { return zr::test::games_log(root.path()).size() == 1; }));
  for (uint16_t code : {BTN_WEST, BTN_WEST, KEY_RIGHT, BTN_WEST, BTN_WEST})
    ASSERT_TRUE(keys.tap(2, code));
  std::this_thread::sleep_for(100ms);  // the keys are in the pipes before the game ends
  ASSERT_TRUE(zr::test::end_game(root.path()));
  zr::test::release_games(root.path());
  ASSERT_EQ(settles_on(p, frames.menu(8)), "");

  // Game 1: keys pressed as soon as the menu is back count, and the key mode
  // is written before its script starts.
  for (uint16_t code : {KEY_UP, KEY_LEFT, KEY_LEFT}) ASSERT_TRUE(keys.tap(0, code));
  ASSERT_EQ(settles_on(p, frames.menu(1)), "") << "keys from game 8 moved the menu, or later ones were lost";
  EXPECT_EQ(zr::test::key_mode(root.path()), "0\n");
  ASSERT_TRUE(keys.tap(0, BTN_WEST));
  ASSERT_EQ(settles_on(p, frames.preview(1)), "");
  ASSERT_TRUE(keys.tap(0, BTN_WEST));
  ASSERT_TRUE(eventually(p, [&] { return zr::test::games_log(root.path()).size() == 2; }));
  ASSERT_EQ(settles_on(p, frames.menu(1)), "");

  EXPECT_EQ(zr::test::games_log(root.path()),
            (strings{"/data/start.sh 8 key_mode=3", "/data/start1.sh 1 key_mode=3"}));
  EXPECT_TRUE(eventually(p, [&] { return zr::test::key_mode(root.path()) == "0\n"; }));
  // Each game closed the display and set the mode anew when it ended.
  EXPECT_EQ(display_events(p.pid()), (strings{"setcrtc", "node_closed", "setcrtc", "node_closed", "setcrtc"}));
  EXPECT_TRUE(p.running());
  EXPECT_EQ(p.err(), "");
}

TEST_F(LauncherProgram, WithoutItsPicturesStillRunsAndStartsGames) {
  const std::string images = root.at("/usr/share/zirurez/res/images/");
  for (const char* name : {"game_ground.png", "game_3.png", "game0_prev.jpg"})
    ASSERT_EQ(::unlink((images + name).c_str()), 0);
  ASSERT_TRUE(zr::test::write_file(images + "game_1.png", "not a picture"));
  zr::test::Program p(ZIRUREZ_LAUNCHER, root.path(), options());
  ASSERT_TRUE(eventually(p, [&] { return p.err().find("game_3.png") != std::string::npos; }))
      << p.out() << p.err();
  for (const char* name : {"game_ground.png", "game_1.png", "game_3.png"})
    EXPECT_NE(p.err().find(images + name), std::string::npos) << name;

  // A preview that is missing still leads on to the game.
  ASSERT_TRUE(keys.tap(0, BTN_WEST));
  ASSERT_TRUE(keys.tap(0, BTN_WEST));
  ASSERT_TRUE(eventually(p, [&] { return zr::test::games_log(root.path()).size() == 1; }));
  EXPECT_EQ(zr::test::games_log(root.path()), strings{"/data/start1.sh 0 key_mode=0"});
  EXPECT_TRUE(p.running());
}

TEST_F(LauncherProgram, WithoutAFrameBufferSaysWhyAndFails) {
  zr::test::Program::Options o = options();
  o.with_double = false;
  zr::test::Program p(ZIRUREZ_LAUNCHER, root.path(), o);
  EXPECT_EQ(p.wait_exit(20s), std::optional<int>(1));
  EXPECT_NE(p.err().find("launcher: no frame buffer, nothing to show\n"), std::string::npos) << p.err();
}

}  // namespace
