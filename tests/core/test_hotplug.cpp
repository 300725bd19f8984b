// The hot-plug monitor on the kernel's uevent socket, and the SD card prompt.
// Each test that binds the socket does so on a network namespace of its own,
// so tests running side by side never hear each other.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/hotplug_monitor.h"
#include "core/launcher_loop.h"
#include "core/launcher_state.h"
#include "core/renderer.h"
#include "core/sd_prompt.h"
#include "image/processdisp.h"
#include "input/input_devices.h"
#include "host/uevent/uevent_bus.h"
#include "tests/core/launcher_fixture.h"
#include "threads/threading.h"

namespace {

using zr::test::Launcher;
using zr::test::page_calls;
using strings = std::vector<std::string>;

std::string uevent(const std::string& action, const std::string& devpath,
                   const std::string& subsystem) {
  return zr::uevent::message(action, devpath, subsystem);
}

const std::string kEventAdd =
    uevent("add", "/devices/platform/gpio-keys/input/input7/event3", "input");
const std::string kEventRemove =
    uevent("remove", "/devices/platform/gpio-keys/input/input7/event3", "input");
const std::string kCardAdd = uevent("add", "/devices/platform/mmc0/mmc_host/mmc0/mmc0:1/block/mmcblk0", "block");
const std::string kCardRemove =
    uevent("remove", "/devices/platform/mmc0/mmc_host/mmc0/mmc0:1/block/mmcblk0", "block");

class Hotplug : public Launcher {
 protected:
  // The monitor's reaction to one message, and what it printed.
  static std::string handle(const std::string& message) {
    std::vector<char> buf(512, 0);
    std::memcpy(buf.data(), message.data(), std::min<std::size_t>(message.size(), 512));
    zr::test::CaptureStdout out;
    handle_uevent(buf.data(), static_cast<ssize_t>(message.size()));
    return out.text();
  }
  void stage_node(int n) {
    ASSERT_TRUE(zr::test::make_dirs(root.at("/dev/input")));
    const std::string node = root.at("/dev/input/event" + std::to_string(n));
    ASSERT_EQ(mkfifo(node.c_str(), 0600), 0);
    writer_ = open(node.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer_, 0);
  }
  void TearDown() override {
    if (writer_ >= 0) close(writer_);
    keyboard_apply_request();
    Launcher::TearDown();
  }
  int writer_ = -1;
};

TEST_F(Hotplug, MessagesShorterThan32BytesAreRefused) {
  EXPECT_EQ(handle(std::string(31, 'x')), "invalid message");
  const std::string card31 = "add@/block/mmcblk0" + std::string(13, '\0');
  ASSERT_EQ(card31.size(), 31u);
  EXPECT_EQ(handle(card31), "invalid message");
  EXPECT_EQ(sdCardExist, 0);
  const std::string card32 = card31 + '\0';
  EXPECT_EQ(handle(card32), "");
  EXPECT_EQ(sdCardExist, 1);
  zr::test::CaptureStdout out;
  handle_uevent(nullptr, -1);
  EXPECT_EQ(out.text(), "receive errno\n");
}

TEST_F(Hotplug, InputDeviceMessagesAskTheLauncherThreadForTheDevices) {
  stage_node(2);
  keyboard_init();
  const int before = kbd_fd[2];
  ASSERT_GE(before, 0);

  // Naming the input device itself, not an evdev node: ignored.
  EXPECT_EQ(handle(uevent("add", "/devices/platform/gpio-keys/input/input7", "input")), "");
  EXPECT_FALSE(keyboard_apply_request());

  EXPECT_EQ(handle(kEventRemove), "remove------\n");
  EXPECT_EQ(need_reinit_input, 1);
  // Nothing is closed under the launcher: its slots stay until it carries
  // out the request on its own thread.
  EXPECT_EQ(kbd_fd[2], before);
  EXPECT_TRUE(keyboard_apply_request());
  for (int fd : kbd_fd) EXPECT_EQ(fd, -1);

  need_reinit_input = 0;
  EXPECT_EQ(handle(kEventAdd), "add-----\n");
  EXPECT_EQ(need_reinit_input, 1);
  EXPECT_TRUE(keyboard_apply_request());
  for (int i = 0; i < kInputSlots; ++i) EXPECT_EQ(kbd_fd[i] >= 0, i == 2) << i;

  // "event" with neither action does nothing.
  EXPECT_EQ(handle(uevent("change", "/devices/x/input/input7/event3", "input")), "");
  EXPECT_FALSE(keyboard_apply_request());
}

TEST_F(Hotplug, CardMessagesAndAHeaderNamingBoth) {
  EXPECT_EQ(handle(kCardAdd), "");
  EXPECT_EQ(sdCardExist, 1);
  EXPECT_EQ(handle(uevent("add", "/devices/mmc0/block/mmcblk0/mmcblk0p1", "block")), "");
  EXPECT_EQ(sdCardExist, 1);
  EXPECT_EQ(handle(kCardRemove), "");
  EXPECT_EQ(sdCardExist, 0);
  // Both words: an input device message; the card state stays.
  EXPECT_EQ(handle(uevent("add", "/devices/mmcblk0/input/input3/event1", "input")), "add-----\n");
  EXPECT_EQ(sdCardExist, 0);
  keyboard_apply_request();
}

TEST_F(Hotplug, AFull512ByteMessageIsReadWithinItsLength) {
  // No zero byte in 512: the text ends where the message does.
  std::vector<char> buf(600, 'x');
  const std::string head = "add@/devices/mmc0/block/";
  std::memcpy(buf.data() + 512 - head.size() - 6, (head + "mmcblk").data(), head.size() + 6);
  const std::string past = "remove";
  std::memcpy(buf.data() + 520, past.data(), past.size());  // beyond the message
  handle_uevent(buf.data(), 512);
  EXPECT_EQ(sdCardExist, 1);
  zr::test::CaptureStdout out;
  handle_uevent(buf.data(), 513);
  EXPECT_EQ(out.text(), "invalid message");
}

// The monitor thread on the real socket, in a namespace of this test's own.
class HotplugSocket : public Hotplug {
 protected:
  void SetUp() override {
    Hotplug::SetUp();
    if (unshare(CLONE_NEWNET) != 0) GTEST_SKIP() << "no network namespace: " << strerror(errno);
    out_.emplace();  // before the monitor prints that it is ready
    monitor_ = zr::sthread_create(input_monitor_thread, nullptr);
    ASSERT_NE(monitor_, nullptr);
    bus_.emplace();  // on this namespace's bus
    ASSERT_TRUE(bus_->ok());
  }
  void TearDown() override {
    // The monitor receives for the life of the process; only its handle goes.
    if (monitor_) {
      zr::sthread_detach(monitor_);
      zr::sthread_free(monitor_);
    }
    Hotplug::TearDown();
  }
  // Sends to group 1 as the kernel does, until `done` holds (the monitor may
  // not have bound yet) or two seconds passed.
  template <class Done>
  bool send_until(const std::string& message, Done done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < end) {
      if (!bus_->send(message)) return false;
      for (int i = 0; i < 20; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
    return done();
  }
  std::optional<zr::test::CaptureStdout> out_;
  zr::sthread* monitor_ = nullptr;
  std::optional<zr::uevent::sender> bus_;
};

TEST_F(HotplugSocket, CardAndInputDevicesFollowTheKernelMessages) {
  ASSERT_TRUE(send_until(kCardAdd, [] { return sdCardExist == 1; }));
  ASSERT_TRUE(send_until(kCardRemove, [] { return sdCardExist == 0; }));
  stage_node(0);
  ASSERT_TRUE(send_until(kEventAdd, [] { return need_reinit_input == 1; }));
  // The launcher's wait ends for the request, and the launcher opens the slots.
  const timeval wait{1, 0};
  EXPECT_EQ(keyboard_wait_event(0, 0, nullptr, nullptr, nullptr, &wait), -1);
  EXPECT_TRUE(keyboard_apply_request());
  EXPECT_GE(kbd_fd[0], 0);
  const std::string printed = out_->text();
  EXPECT_NE(printed.find("input_monitor----\n"), std::string::npos);
  EXPECT_NE(printed.find("add-----\n"), std::string::npos);
}

class Prompt : public Launcher {};

TEST_F(Prompt, BothArrowsToggleTheChoiceWithATone) {
  sdCardExist = 1;
  sd_card_follow();
  EXPECT_EQ(sdCardInit, 1);
  EXPECT_EQ(current_receiver(), key_receiver::prompt);
  messagebox_sel = 1;
  parse_sdcard_key(KEYCODE_LEFT, 1, 1);
  EXPECT_EQ(msgbox_sel, 1);
  EXPECT_EQ(messagebox_sel, 0);
  EXPECT_EQ(tone_played(), "change");
  parse_sdcard_key(KEYCODE_RIGHT, 1, 1);
  EXPECT_EQ(msgbox_sel, 0);  // two presses restore it
  parse_sdcard_key(KEYCODE_RIGHT, 0, 1);  // releases do nothing
  parse_sdcard_key(KEYCODE_UP, 1, 1);
  EXPECT_EQ(msgbox_sel, 0);
}

TEST_F(Prompt, OpeningTheCardsGamesInstallsTheBrowserOnTheCardRoute) {
  sdCardExist = 1;
  sd_card_follow();
  msgbox_sel = 1;
  parse_sdcard_key(KEYCODE_TR, 1, 1);
  EXPECT_EQ(page_calls, strings{"browser.init " + root.at("/sdcard/game")});
  EXPECT_EQ(pagemode, &browser_page);
  EXPECT_EQ(pagemode_init, 1);
  EXPECT_EQ(browser_local_game, 0);
  EXPECT_EQ(sdCardExist, 1);
  EXPECT_EQ(current_receiver(), key_receiver::page);
  EXPECT_EQ(tone_played(), "");

  // The card goes: the page of its stale list is closed, the menu shown,
  // and the next card brings the prompt back.
  page_calls.clear();
  sdCardExist = 0;
  sd_card_follow();
  EXPECT_EQ(page_calls, strings{"browser.deinit"});
  EXPECT_EQ(pagemode, nullptr);
  EXPECT_EQ(current_receiver(), key_receiver::menu);
  sdCardExist = 1;
  sd_card_follow();
  EXPECT_EQ(sdCardInit, 1);
}

TEST_F(Prompt, BackToTheMenuKeepsTheChoiceAndTheCardCountsAsGone) {
  curindex = 2;
  sdCardExist = 1;
  sd_card_follow();
  render(false);
  EXPECT_NE(pixel(640, 360), zr::test::ground_colour());  // the box over the menu
  zr::test::fake_tick = 4242;
  parse_sdcard_key(KEYCODE_WEST, 1, 1);
  EXPECT_EQ(sdCardExist, 0);
  EXPECT_EQ(rungame_time, 4242u);
  EXPECT_EQ(pixel(4, 4), zr::test::icon_colour(2));
  EXPECT_EQ(pixel(640, 360), zr::test::ground_colour());
  EXPECT_EQ(current_receiver(), key_receiver::menu);
  sd_card_follow();
  EXPECT_EQ(sdCardInit, 0);
}

TEST_F(Prompt, ACardDuringThePreviewBringsThePromptOverTheMenu) {
  isSecondpage = 1;
  sdCardExist = 1;
  sd_card_follow();
  EXPECT_EQ(isSecondpage, 0);
  EXPECT_EQ(sdCardInit, 1);
  // The card goes again before a choice: the prompt goes with it.
  sdCardExist = 0;
  sd_card_follow();
  EXPECT_EQ(sdCardInit, 0);
  EXPECT_EQ(show_paint, 1);
}

TEST_F(Prompt, TheCardChecksLookAtTheStagedNodeAndMarker) {
  EXPECT_FALSE(sdcard_check());
  EXPECT_EQ(sdcard_file_check(), 0);
  ASSERT_TRUE(zr::test::write_file(root.at("/dev/mmcblk0"), ""));
  ASSERT_TRUE(zr::test::write_file(root.at("/sdcard/game/QVZ75_test.txt"), "1"));
  EXPECT_TRUE(sdcard_check());
  EXPECT_EQ(sdcard_file_check(), 1);
}

}  // namespace
