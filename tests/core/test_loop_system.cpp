// The real launcher program's loop where input and hot-plug arrive together:
// two devices ready in the wait that starts a game, a device pulled during a
// browser game, and a card pulled while the program first looks at the slot.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "host/doubles/keys/key_script.h"
#include "host/doubles/uevent/uevent_bus.h"
#include "input/input_devices.h"
#include "tests/core/launcher_program_test.h"
#include "tests/support/console_stage.h"
#include "tests/support/process_probe.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

namespace {

using zr::test::eventually;

using zr::test::stopped;
using zr::test::thread_files;

using LoopProgram = zr::test::StagedConsoleTest;

TEST_F(LoopProgram, ASecondDeviceReadyWhenTheFirstStartsAGameLeavesTheLauncherListening) {
  zr::test::frame_composer frames(root.path());
  zr::test::Program p(ZIRUREZ_LAUNCHER, root.path(), options());
  ASSERT_EQ(settles_on(p, frames.menu(0)), "") << p.out() << p.err();
  ASSERT_TRUE(keys.tap(0, BTN_WEST));
  ASSERT_EQ(settles_on(p, frames.preview(0)), "");
  // The confirm press that arms the start, read to its synchronisation record.
  ASSERT_TRUE(keys.press(0, BTN_WEST));
  ASSERT_TRUE(eventually(p, [&] { return unread(0) == 0; }));

  // Stopped, so that one wait finds both: the release that starts the game
  // on slot 0, and a key of a pad on slot 1 that sends nothing afterwards.
  ASSERT_EQ(::kill(p.pid(), SIGSTOP), 0);
  ASSERT_TRUE(eventually(p, [&] { return stopped(p.pid()); }));
  ASSERT_TRUE(keys.release(0, BTN_WEST));
  ASSERT_TRUE(keys.press(1, KEY_DOWN));
  ASSERT_EQ(::kill(p.pid(), SIGCONT), 0);
  ASSERT_TRUE(eventually(p, [&] { return zr::test::games_log(root.path()).size() == 1; })) << p.out();
  ASSERT_EQ(settles_on(p, frames.menu(0)), "");

  // The other device's key was the game's. Keys are heard again at once.
  ASSERT_TRUE(keys.tap(0, KEY_RIGHT));
  ASSERT_EQ(settles_on(p, frames.menu(1)), "") << "the launcher stopped listening after the game";
  ASSERT_TRUE(keys.tap(2, KEY_RIGHT));
  ASSERT_EQ(settles_on(p, frames.menu(2)), "");
}

TEST_F(LoopProgram, AnInputDeviceRemovedDuringABrowserGameLeavesTheOthersWorkingAfterIt) {
  // The emulator front end: logs its game and stays in it while games are held.
  const std::string front = root.at("/usr/bin/retroarch");
  ASSERT_TRUE(zr::test::write_file(front, "#!/bin/sh\nfor a; do last=$a; done\necho \"$last\" >> '" +
                                              root.at("/games.log") + "'\nif [ -p '" + root.at("/game.hold") +
                                              "' ]; then read _ < '" + root.at("/game.hold") + "'; fi\n"));
  ASSERT_EQ(::chmod(front.c_str(), 0755), 0);
  ASSERT_TRUE(zr::test::write_file(root.at("/sdcard/games_list/Rally.nes"), "game"));
  zr::test::frame_composer frames(root.path());
  zr::test::Program p(ZIRUREZ_LAUNCHER, root.path(), options());
  ASSERT_EQ(settles_on(p, frames.menu(0)), "") << p.out() << p.err();
  AWAIT_MONITOR(p);

  ASSERT_TRUE(keys.tap(0, KEY_DOWN));
  ASSERT_TRUE(keys.tap(0, KEY_DOWN));
  ASSERT_TRUE(zr::test::hold_games(root.path()));
  ASSERT_TRUE(keys.tap(0, KEY_A));
  ASSERT_TRUE(eventually(p, [&] { return zr::test::games_log(root.path()).size() == 1; })) << p.out();
  // Slot 2's device goes while the game has the keys.
  ASSERT_TRUE(keys.remove(2));
  ASSERT_TRUE(bus->send(zr::uevent::input_message("remove", 2)));
  ASSERT_TRUE(eventually(p, [&] { return p.out().find("remove------\n") != std::string::npos; }));
  ASSERT_TRUE(zr::test::end_game(root.path()));
  zr::test::release_games(root.path());
  ASSERT_TRUE(eventually(p, [&] { return p.out().find("--------------------\n") != std::string::npos; }));

  // The devices still there have the keys: B at the browser's top goes back.
  ASSERT_TRUE(eventually(p, [&] { return keys.has_reader(0); })) << "slot 0 was not opened again";
  ASSERT_TRUE(keys.tap(0, KEY_B));
  ASSERT_EQ(settles_on(p, frames.menu(5)), "") << p.out();
  EXPECT_FALSE(keys.has_reader(2));
}

TEST_F(LoopProgram, ACardPulledWhileTheSlotIsFirstLookedAtIsSeenGone) {
  zr::test::stage_card_screens(root.path());
  // The slot's node as a named pipe: the look at it waits until this side
  // opens it, so the card can go in between.
  ASSERT_TRUE(zr::test::make_dirs(root.at("/dev")));
  ASSERT_EQ(::mkfifo(root.at("/dev/mmcblk0").c_str(), 0600), 0);
  zr::test::frame_composer frames(root.path());
  zr::test::Program p(ZIRUREZ_LAUNCHER, root.path(), options());
  ASSERT_TRUE(eventually(p, [&] {
    for (const std::string& wchan : thread_files(p.pid(), "wchan"))
      if (wchan.find("wait_for_partner") != std::string::npos) return true;
    return false;
  })) << "the program never looked at the slot";
  ASSERT_TRUE(bus->send(zr::uevent::card_message("remove")));
  {
    // Lets the look go on: it finds the card there.
    const zr::unique_fd w(::open(root.at("/dev/mmcblk0").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
    ASSERT_TRUE(w.valid()) << std::strerror(errno);
    ASSERT_TRUE(eventually(p, [&] { return p.out().find("input_monitor----\n") != std::string::npos; }))
        << p.out();
  }
  ASSERT_EQ(settles_on(p, frames.menu(0)), "") << "the card's removal was missed: " << p.out();
  ASSERT_TRUE(keys.tap(0, KEY_RIGHT));
  ASSERT_EQ(settles_on(p, frames.menu(1)), "");
}

}  // namespace
