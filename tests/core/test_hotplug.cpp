// The hot-plug monitor on the kernel's uevent socket, and the SD card prompt.
// Each test that binds the socket does so on a network namespace of its own,
// so tests running side by side never hear each other.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/card_news.h"
#include "core/hotplug_monitor.h"
#include "core/launcher_loop.h"
#include "core/launcher_state.h"
#include "core/renderer.h"
#include "core/sd_prompt.h"
#include "facade/drawing.h"
#include "input/input_devices.h"
#include "host/doubles/uevent/uevent_bus.h"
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
  const card_news before = read_card_news();
  EXPECT_EQ(handle(card31), "invalid message");
  EXPECT_EQ(read_card_news().inserted, before.inserted);
  const std::string card32 = card31 + '\0';
  EXPECT_EQ(handle(card32), "");
  EXPECT_EQ(read_card_news().inserted, before.inserted + 1);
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
  // Nothing is closed under the launcher: its slots stay until it carries
  // out the request on its own thread.
  EXPECT_EQ(kbd_fd[2], before);
  EXPECT_TRUE(keyboard_apply_request());
  for (int fd : kbd_fd) EXPECT_EQ(fd, -1);

  EXPECT_EQ(handle(kEventAdd), "add-----\n");
  EXPECT_TRUE(keyboard_apply_request());
  for (int i = 0; i < kInputSlots; ++i) EXPECT_EQ(kbd_fd[i] >= 0, i == 2) << i;

  // "event" with neither action does nothing.
  EXPECT_EQ(handle(uevent("change", "/devices/x/input/input7/event3", "input")), "");
  EXPECT_FALSE(keyboard_apply_request());
}

TEST_F(Hotplug, CardMessagesAreCountedAndAHeaderNamingBothIsAnInputDevice) {
  const card_news before = read_card_news();
  EXPECT_EQ(handle(kCardAdd), "");
  EXPECT_EQ(handle(uevent("add", "/devices/mmc0/block/mmcblk0/mmcblk0p1", "block")), "");
  EXPECT_TRUE(read_card_news().present);
  EXPECT_EQ(handle(kCardRemove), "");
  card_news after = read_card_news();
  EXPECT_EQ(after.inserted, before.inserted + 2);
  EXPECT_EQ(after.removed, before.removed + 1);
  EXPECT_FALSE(after.present);
  // Both words: an input device message; nothing for the card.
  EXPECT_EQ(handle(uevent("add", "/devices/mmcblk0/input/input3/event1", "input")), "add-----\n");
  after = read_card_news();
  EXPECT_EQ(after.inserted, before.inserted + 2);
  EXPECT_EQ(after.removed, before.removed + 1);
  keyboard_apply_request();
}

TEST_F(Hotplug, AFull512ByteMessageIsReadWithinItsLength) {
  // No zero byte in 512: the text ends where the message does.
  std::vector<char> buf(600, 'x');
  const std::string head = "add@/devices/mmc0/block/";
  std::memcpy(buf.data() + 512 - head.size() - 6, (head + "mmcblk").data(), head.size() + 6);
  const std::string past = "remove";
  std::memcpy(buf.data() + 520, past.data(), past.size());  // beyond the message
  const uint32_t inserted = read_card_news().inserted;
  handle_uevent(buf.data(), 512);
  EXPECT_EQ(read_card_news().inserted, inserted + 1);
  zr::test::CaptureStdout out;
  handle_uevent(buf.data(), 513);
  EXPECT_EQ(out.text(), "invalid message");
}

// The monitor thread on the real socket, in a namespace of this test's own.
// The socket is bound here before the thread starts, as the launcher does,
// so nothing sent afterwards is lost.
class HotplugSocket : public Hotplug {
 protected:
  void SetUp() override {
    Hotplug::SetUp();
    if (unshare(CLONE_NEWNET) != 0) GTEST_SKIP() << "no network namespace: " << strerror(errno);
    out_.emplace();  // before the monitor prints that it is ready
    zr::unique_fd sock = open_uevent_socket();
    ASSERT_TRUE(sock.valid()) << out_->text();
    socket_ = sock.release();
    monitor_ = zr::sthread_create(input_monitor_thread, &socket_);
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
  // Sends as the kernel does and waits until `done` holds.
  template <class Done>
  bool send_and_wait(const std::string& message, Done done) {
    if (!bus_->send(message)) return false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done() && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return done();
  }
  std::optional<zr::test::CaptureStdout> out_;
  static inline int socket_ = -1;  // outlives the test: the monitor keeps it
  zr::sthread* monitor_ = nullptr;
  std::optional<zr::uevent::sender> bus_;
};

TEST_F(HotplugSocket, CardAndInputDevicesFollowTheKernelMessages) {
  const card_news before = read_card_news();
  ASSERT_TRUE(send_and_wait(kCardAdd, [&] { return read_card_news().inserted == before.inserted + 1; }));
  ASSERT_TRUE(send_and_wait(kCardRemove, [&] { return read_card_news().removed == before.removed + 1; }));
  stage_node(0);
  EXPECT_FALSE(keyboard_apply_request());  // the card's wake-ups taken; no request for the devices
  ASSERT_TRUE(bus_->send(kEventAdd));
  // The launcher's wait ends for the request, and the launcher opens the slots.
  const timeval wait{20, 0};
  EXPECT_EQ(keyboard_wait_event(0, 0, nullptr, nullptr, nullptr, &wait), -1);
  EXPECT_TRUE(keyboard_apply_request());
  EXPECT_GE(kbd_fd[0], 0);
  const std::string printed = out_->text();
  EXPECT_NE(printed.find("input_monitor----\n"), std::string::npos);
  EXPECT_NE(printed.find("add-----\n"), std::string::npos);
}

// The prompt as the loop shows it: card news from the monitor's handler,
// keys from a device, a pass of the loop after each.
class Prompt : public Hotplug {
 protected:
  void SetUp() override {
    Hotplug::SetUp();
    event_timeout = {0, 20000};
    open_slot(0);
  }
  void card(bool in) {
    handle(in ? kCardAdd : kCardRemove);
    launcher_pass(launcher);
  }
  void press(uint16_t code) {
    key(0, code, 1);
    launcher_pass(launcher);
    launcher_pass(launcher);
  }
};

TEST_F(Prompt, BothArrowsToggleTheChoiceWithATone) {
  card(true);
  EXPECT_EQ(current_receiver(launcher), key_receiver::prompt);
  EXPECT_NE(pixel(640, 360), zr::test::ground_colour());  // the box over the menu
  press(KEY_LEFT);
  EXPECT_EQ(launcher.msgbox_sel, 1);
  EXPECT_FALSE(launcher.prompt_must_draw);  // drawn with the new choice
  EXPECT_EQ(tone_played(), "change");
  press(KEY_RIGHT);
  EXPECT_EQ(launcher.msgbox_sel, 0);  // two presses restore it
  key(0, KEY_RIGHT, 0);  // releases do nothing
  launcher_pass(launcher);
  press(KEY_UP);
  EXPECT_EQ(launcher.msgbox_sel, 0);
  EXPECT_EQ(launcher.index, 0);
}

TEST_F(Prompt, OpeningTheCardsGamesPutsTheBrowserOnTheCardRouteUntilTheCardGoes) {
  card(true);
  press(KEY_RIGHT);
  page_calls.clear();
  press(BTN_TR);
  EXPECT_EQ(page_calls, (strings{"browser.init " + root.at("/sdcard/game"), "browser.onrender"}));
  EXPECT_TRUE(launcher.pagemode_init);
  EXPECT_FALSE(launcher.browser_local_game);
  EXPECT_EQ(current_receiver(launcher), key_receiver::page);
  EXPECT_EQ(tone_played(), "change");  // the arrow's; confirm has none

  // Pulled and another card inserted before the loop looked: the page of the
  // old card's list is closed and the new card prompts.
  page_calls.clear();
  handle(kCardRemove);
  handle(kCardAdd);
  launcher_pass(launcher);
  EXPECT_EQ(page_calls, strings{"browser.deinit"});
  EXPECT_EQ(current_receiver(launcher), key_receiver::prompt);
  // Pulled: the menu.
  card(false);
  EXPECT_EQ(current_receiver(launcher), key_receiver::menu);
  EXPECT_EQ(pixel(640, 360), zr::test::ground_colour());
}

TEST_F(Prompt, BackToTheMenuKeepsTheChoiceUntilTheNextCard) {
  launcher.index = 2;
  card(true);
  zr::test::fake_tick = 4242;
  press(BTN_WEST);
  EXPECT_EQ(launcher.rungame_time, 4242u);
  EXPECT_EQ(pixel(4, 4), zr::test::icon_colour(2));
  EXPECT_EQ(pixel(640, 360), zr::test::ground_colour());
  EXPECT_EQ(current_receiver(launcher), key_receiver::menu);
  press(KEY_RIGHT);
  EXPECT_EQ(launcher.index, 3);  // the menu's keys, the card still in
  // The next card prompts again, with the choice as it was left.
  card(false);
  card(true);
  EXPECT_EQ(current_receiver(launcher), key_receiver::prompt);
  EXPECT_EQ(launcher.msgbox_sel, 0);
}

TEST_F(Prompt, ACardDuringThePreviewBringsThePromptOverTheMenu) {
  press(BTN_WEST);
  EXPECT_EQ(current_receiver(launcher), key_receiver::preview);
  card(true);
  EXPECT_FALSE(launcher.isSecondpage);
  EXPECT_EQ(current_receiver(launcher), key_receiver::prompt);
  // The card goes again before a choice: the prompt goes with it.
  card(false);
  EXPECT_EQ(current_receiver(launcher), key_receiver::menu);
  EXPECT_EQ(pixel(4, 4), zr::test::icon_colour(0));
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
