// The way back from a game, step by step: the harnesses' shell stands in for
// the real one, so the test sees every command the launcher runs on the way
// back and can make a card or a key arrive while one "runs". The key devices
// are named pipes under the staged root, as the board's nodes stay where
// they are while the launcher closes and reopens them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/input.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/sys_path.h"
#include "core/card_news.h"
#include "core/launcher_loop.h"
#include "core/launcher_state.h"
#include "drm_double.h"
#include "facade/drawing.h"
#include "input/input_devices.h"
#include "pages/outside_program.h"
#include "tests/core/launcher_fixture.h"
#include "tests/fuzz/fuzz_shell.h"

namespace {

using zr::test::page_calls;

constexpr uint32_t kBlack = 0xFF000000u;

// What the screen and the devices were as one command of the way back ran.
struct moment {
  std::string command;
  bool display_up = false;  // brought up again after the game
  bool devices_open = false;
  uint32_t corner = 0;     // the pixel at (4, 4): the menu's highlight or a preview
  bool prompt_box = false; // the prompt's frame is drawn
};

class WayBack : public zr::test::Launcher {
 protected:
  void SetUp() override {
    Launcher::SetUp();
    event_timeout = {0, 0};
    const std::string dir = root.at("/dev/input");
    ASSERT_TRUE(zr::test::make_dirs(dir));
    for (int slot = 0; slot < 2; ++slot) {
      const std::string node = dir + "/event" + std::to_string(slot);
      ASSERT_EQ(::mkfifo(node.c_str(), 0600), 0);
      // Open for reading and writing: the launcher's opens never wait, and
      // what is written while it has the node closed stays for its reopen.
      pads_[slot] = ::open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
      ASSERT_GE(pads_[slot], 0);
    }
    keyboard_init();
    zr::fuzz::shell_commands().clear();
    zr::fuzz::on_command() = [this](const std::string& cmd) { ran(cmd); };
  }
  void TearDown() override {
    zr::fuzz::on_command() = nullptr;
    for (int fd : pads_) ::close(fd);
    Launcher::TearDown();
  }

  void pad_key(int slot, uint16_t code, int32_t value) {
    input_event ev{};
    ev.type = EV_KEY;
    ev.code = code;
    ev.value = value;
    input_event sync{};
    sync.type = EV_SYN;
    for (const input_event& r : {ev, sync})
      ASSERT_EQ(::write(pads_[slot], &r, sizeof r), static_cast<ssize_t>(sizeof r));
  }
  // A key and its synchronisation record, each taken in a pass.
  void deliver(int slot, uint16_t code, int32_t value) {
    pad_key(slot, code, value);
    launcher_pass(launcher);
    launcher_pass(launcher);
  }
  void tap(int slot, uint16_t code) {
    deliver(slot, code, 1);
    deliver(slot, code, 0);
  }

  static bool is_game(const std::string& cmd) {
    return cmd.rfind(zr::sys_path("/data/start"), 0) == 0 || cmd == "game";
  }

  // Each command as it "runs": during the game, what the test wants to
  // happen; on the way back, what the screen and the devices were.
  void ran(const std::string& cmd) {
    if (is_game(cmd)) {
      in_game_ = true;
      mode_sets_ = zr::drmdouble::setcrtc_calls().size();
      if (during_game) during_game();
      return;
    }
    if (!in_game_) return;
    moment m;
    m.command = cmd;
    m.display_up = zr::drmdouble::setcrtc_calls().size() > mode_sets_;
    for (int fd : kbd_fd) m.devices_open = m.devices_open || fd >= 0;
    m.corner = pixel(4, 4);
    m.prompt_box = pixel(1280 / 2, (720 - 220) / 2 + 1) == 0xFFFFFFFFu;
    way_back.push_back(m);
    if (while_running) while_running(cmd);
  }

  const moment* at(const std::string& cmd) const {
    for (const moment& m : way_back)
      if (m.command == cmd) return &m;
    return nullptr;
  }
  std::string drop() const { return "echo 3 > " + zr::sys_path("/proc/sys/vm/drop_caches"); }
  std::string mode(int n) const {
    return "echo " + std::to_string(n) + " > " + zr::sys_path(kKeyModeControl);
  }

  // The preview of the selected game, then confirm again: the game runs.
  void start_selected_game() {
    tap(0, BTN_WEST);
    ASSERT_EQ(current_receiver(launcher), key_receiver::preview);
    tap(0, BTN_WEST);
  }

  std::function<void()> during_game;
  std::function<void(const std::string&)> while_running;
  std::vector<moment> way_back;

 private:
  int pads_[2] = {-1, -1};
  bool in_game_ = false;
  std::size_t mode_sets_ = 0;
};

// The owner's writes head for the card as soon as the game is over: "sync &"
// is the first command, before the display comes back; the key mode is set
// back before the devices are reopened; the screen is back, with the devices
// open, before the cache is dropped last.
TEST_F(WayBack, SyncFirstThenTheScreenThenTheKeyModeThenTheDevices) {
  deliver(0, KEY_RIGHT, 1);  // game 1 reads the keys in the other mode
  start_selected_game();
  ASSERT_FALSE(way_back.empty());
  EXPECT_EQ(way_back.front().command, "sync &");
  EXPECT_FALSE(way_back.front().display_up) << "sync after the display was brought back";
  const moment* zero = at(mode(0));
  ASSERT_NE(zero, nullptr);
  EXPECT_FALSE(zero->devices_open) << "the pads were reopened in the other key mode";
  const moment* dropped = at(drop());
  ASSERT_NE(dropped, nullptr);
  EXPECT_TRUE(dropped->devices_open);
  EXPECT_EQ(dropped->corner, zr::test::icon_colour(1)) << "the menu is not on screen before the cache drop";
  EXPECT_EQ(way_back.back().command, drop());
}

// Records a pad sends while the key mode is switched back belong to the
// game: the confirm released then starts nothing and opens nothing.
TEST_F(WayBack, KeysSentWhileTheKeyModeSwitchesBackNeverReachTheMenu) {
  deliver(0, KEY_RIGHT, 1);
  while_running = [&](const std::string& cmd) {
    if (cmd != mode(0)) return;
    pad_key(1, BTN_WEST, 1);
    pad_key(1, BTN_WEST, 0);
    pad_key(1, KEY_RIGHT, 1);
  };
  start_selected_game();
  while_running = nullptr;
  zr::fuzz::shell_commands().clear();
  for (int i = 0; i < 8; ++i) launcher_pass(launcher);
  EXPECT_EQ(current_receiver(launcher), key_receiver::menu);
  EXPECT_EQ(launcher.index, 1);
  EXPECT_TRUE(zr::fuzz::shell_commands().empty()) << zr::fuzz::shell_commands().front();
}

// A card inserted during a menu game: the first screen after the game is
// the prompt over the menu, so the confirm the owner presses on it is the
// prompt's, and no menu is shown in between.
TEST_F(WayBack, ACardThatCameDuringAGameIsPromptedInTheFirstFrameAfterIt) {
  during_game = [] { post_card_change(true); };
  start_selected_game();
  // Black until the one paint, then the prompt.
  for (const moment& m : way_back) {
    if (!m.display_up || m.corner == kBlack) continue;
    SCOPED_TRACE(m.command);
    EXPECT_TRUE(m.prompt_box) << "the menu was shown while the prompt had the keys";
    EXPECT_EQ(m.corner, zr::test::icon_colour(0));
  }
  ASSERT_NE(at(drop()), nullptr);
  EXPECT_TRUE(at(drop())->prompt_box);
  ASSERT_EQ(current_receiver(launcher), key_receiver::prompt);
  deliver(0, BTN_WEST, 1);  // "Back to menu"
  EXPECT_EQ(current_receiver(launcher), key_receiver::menu);
}

// A page of the card route that starts a game, as the card's games do.
int game_page_onkey(uint16_t code, int32_t value) {
  if (code == KEY_A && value == 1) run_outside_program({.command = "game"});
  return 0;
}
int game_page_onrender() {
  page_calls.emplace_back("game.onrender");
  drawcolor(0xFF0000FFu);
  return 0;
}
const page game_page = {"game", [](const char*) { return 0; }, [] {
                          page_calls.emplace_back("game.deinit");
                          return 0;
                        },
                        game_page_onkey, game_page_onrender};

// The card taken out during one of its games: the screen after the game is
// the menu, which takes the keys, not the list of a card that is gone.
TEST_F(WayBack, ACardPulledDuringItsGameLeavesTheMenuInTheFirstFrameAfterIt) {
  post_card_change(true);
  launcher_pass(launcher);
  ASSERT_EQ(current_receiver(launcher), key_receiver::prompt);
  switch_page(&game_page, nullptr);
  launcher_pass(launcher);
  ASSERT_EQ(pixel(4, 4), 0xFF0000FFu);
  page_calls.clear();
  during_game = [] { post_card_change(false); };
  deliver(0, KEY_A, 1);
  ASSERT_FALSE(way_back.empty());
  for (const moment& m : way_back) {
    if (!m.display_up || m.corner == kBlack) continue;
    SCOPED_TRACE(m.command);
    EXPECT_EQ(m.corner, zr::test::icon_colour(0)) << "the gone card's page was shown";
  }
  ASSERT_NE(at(drop()), nullptr);
  EXPECT_EQ(at(drop())->corner, zr::test::icon_colour(0));
  EXPECT_EQ(page_calls, std::vector<std::string>{"game.deinit"});
  EXPECT_EQ(current_receiver(launcher), key_receiver::menu);
  deliver(0, KEY_RIGHT, 1);
  EXPECT_EQ(pixel(4, 4), zr::test::icon_colour(1));
}

}  // namespace
