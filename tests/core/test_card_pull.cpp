// The SD card pulled at the worst moments, in the real launcher program: its
// folder removed under the staged root between one step and the next, before
// the kernel's word of it arrives, while the card's games are scanned and
// while one of them starts. No crash, a screen that says what is there, and
// the menu back with its keys once the card is known to be gone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "host/doubles/keys/key_script.h"
#include "host/doubles/uevent/uevent_bus.h"
#include "host/runs/console_screens/staged_screens.h"
#include "input/input_devices.h"
#include "tests/core/launcher_program_test.h"
#include "tests/support/console_stage.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

namespace {

using zr::test::eventually;
using zr::test::frame_difference;
using zr::test::frame_words;
namespace staged = zr::test::staged_screens;

class CardPull : public zr::test::CardConsoleTest {
 protected:
  void SetUp() override {
    CardConsoleTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // The emulator front end: logs the game it was given and, while games
    // are held, stays in it.
    const std::string front = root.at("/usr/bin/retroarch");
    ASSERT_TRUE(zr::test::write_file(front, "#!/bin/sh\nfor a; do last=$a; done\necho \"$last\" >> '" +
                                                root.at("/front.log") + "'\nif [ -p '" + root.at("/game.hold") +
                                                "' ]; then read _ < '" + root.at("/game.hold") + "'; fi\n"));
    ASSERT_EQ(::chmod(front.c_str(), 0755), 0);
  }

  void card_in() {
    zr::test::insert_card(root.path());
    ASSERT_TRUE(bus->send(zr::uevent::card_message("add")));
  }
  // The card out of the slot: its folder goes at once, the word of it later.
  void pull_card() { std::filesystem::remove_all(root.at("/sdcard/game")); }
  void card_gone() {
    zr::test::remove_card(root.path());
    ASSERT_TRUE(bus->send(zr::uevent::card_message("remove")));
  }

  std::string front_log() const { return zr::test::read_file(root.at("/front.log")); }
};

TEST_F(CardPull, PulledWhileItsFoldersAreScannedShowsThemEmptyAndTheMenuComesBack) {
  ASSERT_TRUE(zr::test::write_file(root.at("/sdcard/game/More/Deep Run.nes"), "game\n"));
  zr::test::card_composer frames(root.path());
  zr::test::Program p(ZIRUREZ_LAUNCHER, root.path(), options());
  ASSERT_EQ(settles_on(p, frames.menu(0)), "") << p.out() << p.err();
  AWAIT_MONITOR(p);

  // The card's games, the sub-folder first.
  ASSERT_NO_FATAL_FAILURE(card_in());
  ASSERT_EQ(settles_on(p, frames.prompt(0, 0)), "") << p.out();
  ASSERT_TRUE(keys.tap(0, KEY_RIGHT));
  ASSERT_TRUE(keys.tap(0, BTN_WEST));
  ASSERT_EQ(frames.listing("/sdcard/game").front(), "More");
  const auto listed = staged::card_with_folder;
  ASSERT_EQ(settles_on(p, listed), "");

  // Pulled; the sub-folder is opened before the kernel tells: it scans as
  // empty, and keys on nothing listed start nothing.
  pull_card();
  const auto nothing = staged::card_empty;
  ASSERT_NE(frame_difference(zr::drmdouble::read_state_file(p.state()), nothing), "");
  ASSERT_TRUE(keys.tap(0, KEY_A));
  ASSERT_EQ(settles_on(p, nothing), "") << p.out();
  for (uint16_t code : {KEY_DOWN, KEY_UP, KEY_UP, KEY_A, KEY_RIGHT, KEY_LEFT})
    ASSERT_TRUE(keys.tap(0, code));
  ASSERT_EQ(settles_on(p, nothing), "");
  // Back shows the folder above as it was scanned.
  ASSERT_TRUE(keys.tap(0, KEY_B));
  ASSERT_EQ(settles_on(p, listed), "");

  // The word comes: the menu, and it answers.
  ASSERT_NO_FATAL_FAILURE(card_gone());
  ASSERT_EQ(settles_on(p, frames.menu(0)), "");
  ASSERT_TRUE(keys.tap(0, KEY_RIGHT));
  ASSERT_EQ(settles_on(p, frames.menu(1)), "");

  // A card that says it is in but has no folder: an empty list, which back
  // leaves for the menu.
  ASSERT_NO_FATAL_FAILURE(card_in());
  ASSERT_EQ(settles_on(p, frames.prompt(1, 1)), "");
  ASSERT_TRUE(keys.tap(0, BTN_WEST));
  ASSERT_EQ(settles_on(p, nothing), "");
  ASSERT_TRUE(keys.tap(0, KEY_A));
  ASSERT_TRUE(keys.tap(0, KEY_B));
  ASSERT_EQ(settles_on(p, frames.menu(1)), "");
  ASSERT_TRUE(keys.tap(0, KEY_RIGHT));
  ASSERT_EQ(settles_on(p, frames.menu(2)), "");
  EXPECT_EQ(front_log(), "") << "a game started from a card that was gone";

  // Both scans said why they found nothing (the launcher's output reaches
  // its file when the monitor flushes it, after the next word).
  ASSERT_NO_FATAL_FAILURE(card_gone());
  for (const char* folder : {"/sdcard/game/More", "/sdcard/game"}) {
    const std::string said = "open " + root.at(folder) + " error1: No such file or directory\n";
    EXPECT_TRUE(eventually(p, [&] { return p.out().find(said) != std::string::npos; })) << said << p.out();
  }
  EXPECT_TRUE(p.running());
  EXPECT_EQ(p.err().find("Sanitizer"), std::string::npos) << p.err();
}

TEST_F(CardPull, PulledWhileAGameStartsBringsTheMenuBackAfterTheGame) {
  zr::test::card_composer frames(root.path());
  const frame_words menu0 = frames.menu(0), menu1 = frames.menu(1), prompt = frames.prompt(0, 0);
  const auto listed = staged::card_games(0);
  const std::string first = root.at("/sdcard/game/") + frames.listing("/sdcard/game").front();
  zr::test::Program p(ZIRUREZ_LAUNCHER, root.path(), options());
  ASSERT_EQ(settles_on(p, menu0), "") << p.out() << p.err();
  AWAIT_MONITOR(p);

  // In the game, the card goes altogether: the folder, then the word.
  ASSERT_NO_FATAL_FAILURE(card_in());
  ASSERT_EQ(settles_on(p, prompt), "") << p.out();
  ASSERT_TRUE(keys.tap(0, KEY_LEFT));
  ASSERT_TRUE(keys.tap(0, BTN_WEST));
  ASSERT_EQ(settles_on(p, listed), "");
  ASSERT_TRUE(zr::test::hold_games(root.path()));
  ASSERT_TRUE(keys.tap(0, KEY_A));
  ASSERT_TRUE(eventually(p, [&] { return front_log() == first + "\n"; })) << p.out();
  pull_card();
  ASSERT_NO_FATAL_FAILURE(card_gone());
  ASSERT_TRUE(zr::test::end_game(root.path()));
  zr::test::release_games(root.path());
  ASSERT_EQ(settles_on(p, menu0), "") << p.out();
  ASSERT_TRUE(keys.tap(0, KEY_RIGHT));
  ASSERT_EQ(settles_on(p, menu1), "");

  // Pulled between the list and the start, the word only after: the game
  // is handed its path as listed, the list comes back as it was, and the
  // word brings the menu.
  zr::test::stage_card_screens(root.path());
  ASSERT_NO_FATAL_FAILURE(card_in());
  ASSERT_EQ(settles_on(p, frames.prompt(1, 1)), "") << p.out();
  ASSERT_TRUE(keys.tap(0, BTN_WEST));
  ASSERT_EQ(settles_on(p, listed), "");
  pull_card();
  ASSERT_TRUE(keys.tap(0, KEY_A));
  ASSERT_TRUE(eventually(p, [&] { return front_log() == first + "\n" + first + "\n"; })) << p.out();
  ASSERT_EQ(settles_on(p, listed), "");
  ASSERT_NO_FATAL_FAILURE(card_gone());
  ASSERT_EQ(settles_on(p, menu1), "");
  ASSERT_TRUE(keys.tap(0, KEY_LEFT));
  ASSERT_EQ(settles_on(p, menu0), "");
  EXPECT_TRUE(p.running());
  EXPECT_EQ(p.err().find("Sanitizer"), std::string::npos) << p.err();
}

}  // namespace
