// The real launcher program and the hot-plug of the card and of input
// devices: uevents on a bus of the test's own (a private network namespace
// the program inherits), the preloaded DRM double, key devices as named pipes
// and a staged root. Each screen is compared with the one composed here from
// the same files, or with the one checked by eye where it is drawn from names
// and texts.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <optional>
#include <random>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "host/doubles/keys/key_script.h"
#include "host/doubles/uevent/uevent_bus.h"
#include "host/runs/console_screens/staged_screens.h"
#include "input/input_devices.h"
#include "tests/core/launcher_program_test.h"
#include "tests/support/console_stage.h"
#include "tests/support/process_probe.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

namespace {

using namespace std::chrono_literals;
using zr::test::eventually;
using zr::test::frame_difference;
using zr::test::frame_words;
namespace staged = zr::test::staged_screens;

std::size_t count_of(const std::string& text, const std::string& word) {
  std::size_t n = 0;
  for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + word.size())) ++n;
  return n;
}

class CardProgram : public zr::test::CardConsoleTest {
 protected:
  void card(bool in, bool factory = false) {
    if (in) {
      zr::test::insert_card(root.path(), factory);
    } else {
      zr::test::remove_card(root.path());
    }
    ASSERT_TRUE(bus->send(zr::uevent::card_message(in ? "add" : "remove")));
  }

  // Unplugs or plugs slot `n`'s device as the kernel tells of it, and waits
  // until the monitor has passed the word on.
  void input_device(zr::test::Program& p, int n, bool in) {
    const std::string said = in ? "add-----\n" : "remove------\n";
    const std::size_t before = count_of(p.out(), said);
    ASSERT_TRUE(in ? keys.add(n) : keys.remove(n));
    ASSERT_TRUE(bus->send(zr::uevent::input_message(in ? "add" : "remove", n)));
    ASSERT_TRUE(eventually(p, [&] { return count_of(p.out(), said) > before; })) << p.out();
  }

  // Descriptors of the program that are the staged key nodes.
  int input_nodes_open(pid_t pid) const {
    int n = 0;
    for (const auto& [fd, target] : zr::test::open_files(pid))
      if (target.rfind(root.at("/dev/input/event"), 0) == 0) ++n;
    return n;
  }
};

TEST_F(CardProgram, AnInsertedCardPromptsOpensItsGamesAndTheMenuComesBackWhenItGoes) {
  zr::test::card_composer frames(root.path());
  zr::test::Program p(ZIRUREZ_LAUNCHER, root.path(), options());
  ASSERT_EQ(settles_on(p, frames.menu(0)), "") << p.out() << p.err();
  AWAIT_MONITOR(p);

  ASSERT_NO_FATAL_FAILURE(card(true));
  ASSERT_EQ(settles_on(p, frames.prompt(0, 0)), "") << p.out();
  // Both toggles, and two presses bring the choice back.
  ASSERT_TRUE(keys.tap(0, KEY_RIGHT));
  ASSERT_EQ(settles_on(p, frames.prompt(0, 1)), "");
  ASSERT_TRUE(keys.tap(0, KEY_LEFT));
  ASSERT_EQ(settles_on(p, frames.prompt(0, 0)), "");
  ASSERT_TRUE(keys.tap(0, KEY_LEFT));
  ASSERT_EQ(settles_on(p, frames.prompt(0, 1)), "");

  // Open: the card's games with the previews, through the card's route.
  ASSERT_TRUE(keys.tap(0, BTN_WEST));
  ASSERT_EQ(settles_on(p, staged::card_games(0)), "");
  const int games = int(frames.listing("/sdcard/game").size());
  ASSERT_EQ(games, 6);
  for (int sel = 1; sel < games; ++sel) {
    ASSERT_TRUE(keys.tap(0, KEY_DOWN));
    ASSERT_EQ(settles_on(p, staged::card_games(sel)), "") << "line " << sel;
  }
  ASSERT_TRUE(keys.tap(0, KEY_DOWN));
  ASSERT_EQ(settles_on(p, staged::card_games(0)), "") << "DOWN from the last line wraps";

  // The card goes while its games are shown: the menu, and its keys.
  ASSERT_NO_FATAL_FAILURE(card(false));
  ASSERT_EQ(settles_on(p, frames.menu(0)), "");
  ASSERT_TRUE(keys.tap(0, KEY_RIGHT));
  ASSERT_EQ(settles_on(p, frames.menu(1)), "");

  // The next card brings the prompt back, with the choice it was left at,
  // and a fresh list of the new card, not the page of the card that went.
  ASSERT_NO_FATAL_FAILURE(card(true));
  ASSERT_EQ(settles_on(p, frames.prompt(1, 1)), "");
  ASSERT_TRUE(keys.tap(0, BTN_TR));
  ASSERT_EQ(settles_on(p, staged::card_games(0)), "");
  ASSERT_NO_FATAL_FAILURE(card(false));
  ASSERT_EQ(settles_on(p, frames.menu(1)), "");

  // "Back to menu" leaves the card in the slot and the keys with the menu.
  ASSERT_NO_FATAL_FAILURE(card(true));
  ASSERT_EQ(settles_on(p, frames.prompt(1, 1)), "");
  ASSERT_TRUE(keys.tap(0, KEY_RIGHT));
  ASSERT_EQ(settles_on(p, frames.prompt(1, 0)), "");
  ASSERT_TRUE(keys.tap(0, BTN_WEST));
  ASSERT_EQ(settles_on(p, frames.menu(1)), "");
  ASSERT_TRUE(keys.tap(0, KEY_RIGHT));
  ASSERT_EQ(settles_on(p, frames.menu(2)), "");
  EXPECT_TRUE(p.running());
}

TEST_F(CardProgram, ACardPulledAndAnotherInsertedAtOnceClosesTheOldCardsGamesAndPrompts) {
  zr::test::card_composer frames(root.path());
  zr::test::Program p(ZIRUREZ_LAUNCHER, root.path(), options());
  ASSERT_EQ(settles_on(p, frames.menu(0)), "") << p.out() << p.err();
  AWAIT_MONITOR(p);
  ASSERT_NO_FATAL_FAILURE(card(true));
  ASSERT_EQ(settles_on(p, frames.prompt(0, 0)), "");
  ASSERT_TRUE(keys.tap(0, KEY_RIGHT));
  ASSERT_TRUE(keys.tap(0, BTN_WEST));
  ASSERT_TRUE(keys.tap(0, KEY_DOWN));
  ASSERT_EQ(settles_on(p, staged::card_games(1)), "");

  // Both messages wait while the program is stopped, so no pass comes between.
  ASSERT_EQ(::kill(p.pid(), SIGSTOP), 0);
  ASSERT_TRUE(eventually(p, [&] { return zr::test::stopped(p.pid()); }));
  ASSERT_NO_FATAL_FAILURE(card(false));
  ASSERT_NO_FATAL_FAILURE(card(true));
  ASSERT_EQ(::kill(p.pid(), SIGCONT), 0);
  ASSERT_EQ(settles_on(p, frames.prompt(0, 1)), "") << "the old card's list stayed: " << p.out();
  ASSERT_TRUE(keys.tap(0, BTN_WEST));
  ASSERT_EQ(settles_on(p, staged::card_games(0)), "");
}

TEST_F(CardProgram, ACardInTheSlotAtStartUpPromptsAtOnce) {
  zr::test::card_composer frames(root.path());
  ASSERT_NO_FATAL_FAILURE(card(true));  // no one listens yet: only the slot tells
  zr::test::Program p(ZIRUREZ_LAUNCHER, root.path(), options());
  ASSERT_EQ(settles_on(p, frames.prompt(0, 0)), "") << p.out() << p.err();
  ASSERT_TRUE(keys.tap(3, KEY_LEFT));
  ASSERT_EQ(settles_on(p, frames.prompt(0, 1)), "");
  ASSERT_TRUE(keys.tap(3, BTN_WEST));
  ASSERT_EQ(settles_on(p, staged::card_games(0)), "");
  ASSERT_TRUE(keys.tap(3, KEY_DOWN));
  ASSERT_EQ(settles_on(p, staged::card_games(1)), "");
}

TEST_F(CardProgram, AFactoryCardAtStartUpShowsTheSystemInformationThenTheKeyTest) {
  zr::test::card_composer frames(root.path());
  const frame_words menu = frames.menu(0);
  ASSERT_NO_FATAL_FAILURE(card(true, true));
  zr::test::Program p(ZIRUREZ_LAUNCHER, root.path(), options());
  // The screen belongs to the page that gets the keys from the start: the
  // menu never shows under them.
  bool menu_shown = false;
  ASSERT_TRUE(eventually(p,
                         [&] {
                           const auto shown = zr::drmdouble::read_state_file(p.state());
                           menu_shown = menu_shown || frame_difference(shown, menu).empty();
                           return frame_difference(shown, staged::information).empty();
                         }))
      << p.out() << p.err();
  EXPECT_FALSE(menu_shown) << "the menu was on the screen while the page had the keys";
  EXPECT_TRUE(eventually(p, [&] { return p.out().find("=====init testmode======\n") != std::string::npos; }))
      << p.out();

  // Confirm leads on to the key test; its eight keys in order pass it.
  ASSERT_TRUE(keys.tap(0, BTN_WEST));
  ASSERT_EQ(settles_on(p, staged::key_test(0)), "") << p.out();
  int passed = 0;
  for (uint16_t code :
       {KEY_B, KEY_UP, KEY_DOWN, KEY_LEFT, KEY_RIGHT, BTN_WEST, BTN_TL, BTN_TR}) {
    ASSERT_TRUE(keys.tap(0, code));
    ++passed;
    ASSERT_EQ(settles_on(p, staged::key_test(passed)), "") << passed << " keys passed";
  }
  EXPECT_TRUE(p.running());
}

TEST_F(CardProgram, AKeyOutOfTurnFailsTheKeyTestForGood) {
  zr::test::card_composer frames(root.path());
  ASSERT_NO_FATAL_FAILURE(card(true, true));
  zr::test::Program p(ZIRUREZ_LAUNCHER, root.path(), options());
  ASSERT_EQ(settles_on(p, staged::information), "") << p.out() << p.err();
  ASSERT_TRUE(keys.tap(0, BTN_WEST));
  ASSERT_EQ(settles_on(p, staged::key_test(0)), "");
  // B comes first; DOWN before it fails the test, and the keys asked for
  // afterwards change nothing.
  ASSERT_TRUE(keys.tap(0, KEY_B));
  ASSERT_EQ(settles_on(p, staged::key_test(1)), "");
  ASSERT_TRUE(keys.tap(0, KEY_DOWN));
  ASSERT_EQ(settles_on(p, staged::key_fail), "");
  for (uint16_t code : {KEY_UP, KEY_DOWN, KEY_LEFT}) ASSERT_TRUE(keys.tap(0, code));
  ASSERT_TRUE(took_every_key(p));
  EXPECT_EQ(frame_difference(zr::drmdouble::read_state_file(p.state()), staged::key_fail), "");
  EXPECT_TRUE(p.running());
}

TEST_F(CardProgram, KeysGoOnAcrossAnInputDeviceUnpluggedAndPluggedIn) {
  zr::test::card_composer frames(root.path());
  zr::test::Program p(ZIRUREZ_LAUNCHER, root.path(), options());
  ASSERT_EQ(settles_on(p, frames.menu(0)), "") << p.out() << p.err();
  AWAIT_MONITOR(p);
  ASSERT_TRUE(eventually(p, [&] { return input_nodes_open(p.pid()) == 6; }));

  // RIGHT on device 1 all along, while device 2 goes and comes back. The
  // launcher has no device open in between; what device 1 wrote then waits
  // in its node and is read after the addition.
  constexpr int kTaps = 41;
  std::atomic<bool> flowing{true};
  std::jthread flow([&] {
    for (int i = 0; i < kTaps; ++i) {
      if (!keys.tap(1, KEY_RIGHT)) flowing = false;
      std::this_thread::sleep_for(15ms);
    }
  });
  std::this_thread::sleep_for(150ms);
  ASSERT_NO_FATAL_FAILURE(input_device(p, 2, false));
  EXPECT_TRUE(eventually(p, [&] { return input_nodes_open(p.pid()) == 0; })) << "all slots close";
  std::this_thread::sleep_for(100ms);
  ASSERT_NO_FATAL_FAILURE(input_device(p, 2, true));
  flow.join();
  ASSERT_TRUE(flowing);

  // Every key once: 41 steps right along the top row.
  ASSERT_EQ(settles_on(p, frames.menu(kTaps % 5)), "");
  ASSERT_TRUE(eventually(p, [&] { return input_nodes_open(p.pid()) == 6; })) << "the slots are opened once each";
  ASSERT_TRUE(eventually(p, [&] { return unread(1) == 0; }));

  // The re-opened node and the others, each key seen once.
  struct step {
    int slot;
    uint16_t code;
    int shows;
  };
  for (const step& s : {step{2, KEY_RIGHT, 2},
                        {2, KEY_DOWN, 7},
                        {1, KEY_LEFT, 6},
                        {5, KEY_RIGHT, 7},
                        {0, KEY_UP, 2},
                        {2, KEY_LEFT, 1}}) {
    ASSERT_TRUE(keys.tap(s.slot, s.code));
    ASSERT_EQ(settles_on(p, frames.menu(s.shows)), "") << "slot " << s.slot << " key " << s.code;
  }
  // No key comes twice: the screen stays once every key was taken.
  ASSERT_TRUE(took_every_key(p));
  EXPECT_EQ(frame_difference(zr::drmdouble::read_state_file(p.state()), frames.menu(1)), "");
  EXPECT_TRUE(p.running());
}

TEST_F(CardProgram, AStormOfUeventsLeaksNothingAndKeysStillComeOnlyFromTheNodes) {
  zr::test::card_composer frames(root.path());
  zr::test::Program p(ZIRUREZ_LAUNCHER, root.path(), options());
  ASSERT_EQ(settles_on(p, frames.menu(0)), "") << p.out() << p.err();
  AWAIT_MONITOR(p);
  // The picture cache's writer has closed what it opened.
  ASSERT_TRUE(await_picture_cache(p)) << p.out();
  // A tone has played before each count: its output is open in both.
  ASSERT_TRUE(keys.tap(0, KEY_RIGHT));
  ASSERT_EQ(settles_on(p, frames.menu(1)), "");
  ASSERT_TRUE(eventually(p, [&] { return input_nodes_open(p.pid()) == 6; }));
  const std::map<int, std::string> before = zr::test::open_files(p.pid());

  // Keys that change the menu or the prompt but open nothing, on every
  // device, for as long as the storm lasts.
  std::atomic<int> written{0};
  std::jthread script([&](std::stop_token storming) {
    std::minstd_rand rng(7);
    const uint16_t codes[] = {KEY_RIGHT, KEY_LEFT, KEY_UP, KEY_A};
    while (!storming.stop_requested()) {
      if (keys.tap(int(rng() % 6), codes[rng() % 4])) ++written;
      std::this_thread::sleep_for(2ms);
    }
  });

  std::minstd_rand rng(11);
  int most_nodes = 0, sent = 0;
  std::vector<std::string> strangers;  // descriptors of nothing open before
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 10000; ++i) {
    const char* action = rng() % 2 ? "add" : "remove";
    std::string m;
    switch (rng() % 8) {
      case 0:
      case 1:
        m = zr::uevent::input_message(action, int(rng() % 6), unsigned(i));
        break;
      case 2:
      case 3:
        m = zr::uevent::card_message(action, unsigned(i));
        break;
      case 4:  // too short
        m = std::string(1 + rng() % 31, 'e');
        break;
      case 5:  // too long for the buffer
        m = zr::uevent::input_message(action, 3) + std::string(500 + rng() % 1000, 'x');
        break;
      case 6:  // bytes without a zero, naming both kinds at its end
        m = std::string(32 + rng() % 470, char(1 + rng() % 255)) + "mmcblk0event" + action;
        break;
      default:  // an evdev node with no action this monitor knows
        m = zr::uevent::message("change", "/devices/virtual/input/input9/event9", "input");
        break;
    }
    if (bus->send(m)) ++sent;
    // In bursts the monitor's socket mostly holds, so most are handled.
    if (i % 50 == 49) std::this_thread::sleep_for(2ms);
    if (i % 250 == 0) {
      most_nodes = std::max(most_nodes, input_nodes_open(p.pid()));
      // Besides the nodes only what was open before, and a tone or picture
      // of the root while it loads.
      for (const auto& [fd, target] : zr::test::open_files(p.pid())) {
        if (target.rfind(root.path() + "/", 0) == 0 && target.rfind(root.at("/dev/"), 0) != 0) continue;
        if (std::none_of(before.begin(), before.end(), [&](const auto& b) { return b.second == target; }))
          strangers.push_back(std::to_string(fd) + " " + target);
      }
    }
  }
  const auto storm_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  script.request_stop();
  script.join();
  ASSERT_TRUE(p.running()) << p.err();

  // Let the monitor drain its socket, then settle the state: no card, and
  // every device there.
  std::size_t out_size = 0;
  for (int quiet = 0; quiet < 10;) {
    std::this_thread::sleep_for(100ms);
    const std::size_t now = p.out().size();
    quiet = now == out_size ? quiet + 1 : 0;
    out_size = now;
  }
  ASSERT_NO_FATAL_FAILURE(card(false));
  ASSERT_NO_FATAL_FAILURE(input_device(p, 0, true));
  ASSERT_TRUE(eventually(p, [&] { return input_nodes_open(p.pid()) == 6; }));
  // Every key written was read from the nodes.
  for (int slot = 0; slot < zr::keys::kSlots; ++slot)
    ASSERT_TRUE(eventually(p, [&] { return unread(slot) == 0; })) << "slot " << slot;

  // The menu again, and it answers keys one step at a time.
  int shown = -1;
  ASSERT_TRUE(eventually(p, [&] {
    const auto plane = zr::drmdouble::read_state_file(p.state());
    for (int g = 0; g < 10; ++g)
      if (frame_difference(plane, frames.menu(g)).empty()) shown = g;
    return shown >= 0;
  })) << "no menu on the screen after the storm";
  const int row = shown / 5 * 5;
  ASSERT_TRUE(keys.tap(4, KEY_RIGHT));
  ASSERT_EQ(settles_on(p, frames.menu(row + (shown % 5 + 1) % 5)), "");
  ASSERT_TRUE(keys.tap(2, KEY_LEFT));
  ASSERT_EQ(settles_on(p, frames.menu(shown)), "");

  const std::map<int, std::string> after = zr::test::open_files(p.pid());
  EXPECT_EQ(after.size(), before.size()) << "descriptors before and after the storm";
  // The same files, whichever numbers they got: the input nodes were opened
  // at start beside the picture cache's writer, and again in the storm.
  const auto targets = [](const std::map<int, std::string>& open) {
    std::vector<std::string> all;
    for (const auto& [fd, target] : open) all.push_back(target);
    std::sort(all.begin(), all.end());
    return all;
  };
  EXPECT_EQ(targets(after), targets(before));
  EXPECT_LE(most_nodes, 6) << "a node opened twice";
  EXPECT_TRUE(strangers.empty()) << strangers.size() << " descriptors not open before, first " << strangers.front();
  std::printf(
      "storm: %d of 10000 messages sent in %lld ms, %d keys written; "
      "%zu descriptors before, "
      "%zu after; the monitor reported %zu receive errors\n",
      sent, static_cast<long long>(storm_ms), written.load(), before.size(), after.size(),
      count_of(p.out(), "receive errno"));
  EXPECT_EQ(p.err().find("Sanitizer"), std::string::npos) << p.err();
}

}  // namespace
