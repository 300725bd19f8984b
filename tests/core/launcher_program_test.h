// The launcher program as the system tests run it: a staged root, its key
// devices as named pipes, a uevent bus of the test's own that the program
// inherits, and the plane compared with the frames it must show.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/unique_fd.h"
#include "host/doubles/keys/key_script.h"
#include "host/doubles/uevent/uevent_bus.h"
#include "host/makers/sample_console/console.h"
#include "host/runs/console_screens/cache_states.h"
#include "tests/support/console_stage.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

namespace zr::test {

class LauncherProgramTest : public testing::Test {
 protected:
  TempDir root;
  keys::key_devices keys{root.path()};
  std::optional<uevent::sender> bus;

  // A network namespace of this test's own and a sender on its bus; the test
  // is skipped when either cannot be had (a derived SetUp checks IsSkipped()).
  void SetUp() override {
    if (::unshare(CLONE_NEWNET) != 0) GTEST_SKIP() << "no network namespace: " << std::strerror(errno);
    bus.emplace();
    if (!bus->ok()) GTEST_SKIP() << "no uevent socket: " << std::strerror(errno);
  }

  // Tones into the file device.
  Program::Options options() const {
    Program::Options o;
    o.env = tone_env(root.path());
    return o;
  }

  // The staged root's picture cache as ZR_TEST_PICTURE_CACHE asks (cold,
  // warm or corrupt), laid by a start of the launcher on the root: every
  // check of the launcher's screens runs in each of them.
  void lay_picture_cache() {
    screens::cache_state state{};
    std::string error;
    ASSERT_TRUE(screens::cache_state_from_env(state, error)) << error;
    const bool laid = screens::lay_picture_cache(
        root.path(), state,
        [&](const std::function<bool(const std::string&)>& done) {
          Program p(ZIRUREZ_LAUNCHER, root.path(), LauncherProgramTest::options());
          return eventually(p, [&] { return done(p.out()); });
        },
        error);
    ASSERT_TRUE(laid) << error;
  }

  // Empty once the plane shows `want`; the last difference when time ran out.
  static std::string settles_on(Program& p, const frame_words& want) {
    std::string diff;
    eventually(p, [&] {
      diff = frame_difference(drmdouble::read_state_file(p.state()), want);
      return diff.empty();
    });
    return diff;
  }
  // The same for a screen checked by eye; what was shown instead is saved as
  // <name>.png in the build folder for a person to look at.
  static std::string settles_on(Program& p, const screens::reference_screen& want) {
    std::string diff;
    std::optional<drmdouble::ScreenFrame> shown;
    eventually(p, [&] {
      shown = drmdouble::read_state_file(p.state());
      diff = frame_difference(shown, want);
      return diff.empty();
    });
    if (!diff.empty() && shown) {
      const std::string path = std::string(ZR_TEST_BINARY_DIR) + "/" + want.name + ".png";
      diff += drmdouble::write_screen_png(*shown, path) ? "; see " + path : "; not saved";
    }
    return diff;
  }

  // Bytes written to the slot's node that the program has not read yet.
  int unread(int slot) const {
    const zr::unique_fd fd(::open(keys.node_path(slot).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    int n = -1;
    if (fd.valid() && ::ioctl(fd.get(), FIONREAD, &n) != 0) n = -1;
    return n;
  }

  // Whether the program has read every record written to its nodes and its
  // loop, on the process's first thread, waits for more: every key it was
  // given has been handled and its screen painted. A screen checked then
  // shows that keys changed nothing, however slow the machine.
  bool took_every_key(Program& p) const {
    const std::string wchan = "/proc/" + std::to_string(p.pid()) + "/wchan";
    return eventually(p, [&] {
      for (int slot = 0; slot < keys::kSlots; ++slot)
        if (keys.present(slot) && unread(slot) != 0) return false;
      // The kernel's name for a select or poll that sleeps.
      return read_file(wchan).rfind("poll_schedule_timeout", 0) == 0;
    });
  }

  // Whether the program's picture cache was brought up to date (after its
  // first screen, on a thread of its own, which opens and writes files
  // meanwhile), or said it cannot be.
  static bool await_picture_cache(Program& p) {
    return eventually(p, [&] {
      const std::string out = p.out();
      return out.find(" removed\n") != std::string::npos || out.find("decoded at every start\n") != std::string::npos;
    });
  }

  enum class monitor_state { listening, refused, silent };
  // Whether the program's uevent monitor came to listen (a message sent
  // before it does is lost); some emulators refuse its socket.
  static monitor_state await_monitor(Program& p) {
    monitor_state state = monitor_state::silent;
    eventually(p, [&] {
      const std::string out = p.out();
      if (out.find("socket creating failed") != std::string::npos || out.find("bind error") != std::string::npos)
        state = monitor_state::refused;
      else if (out.find("input_monitor----\n") != std::string::npos)
        state = monitor_state::listening;
      return state != monitor_state::silent;
    });
    return state;
  }
};

// The tests' staged console, every key device plugged in.
class StagedConsoleTest : public LauncherProgramTest {
 protected:
  void SetUp() override {
    LauncherProgramTest::SetUp();
    if (IsSkipped()) return;
    stage_console(root.path());
    ASSERT_NO_FATAL_FAILURE(lay_picture_cache());
    ASSERT_TRUE(keys.add_all());
  }
};

// The sample console's generator (the browser's pictures and games among
// its files), every key device plugged in. Links the sample console's library.
class SampleConsoleTest : public LauncherProgramTest {
 protected:
  void SetUp() override {
    LauncherProgramTest::SetUp();
    if (IsSkipped()) return;
    std::string error;
    const std::string drawn = drawn_once(error);
    ASSERT_FALSE(drawn.empty()) << error;
    std::error_code ec;
    std::filesystem::copy(drawn, root.path(), std::filesystem::copy_options::recursive, ec);
    ASSERT_FALSE(ec) << drawn << ": " << ec.message();
    ASSERT_NO_FATAL_FAILURE(lay_picture_cache());
    ASSERT_TRUE(keys.add_all());
  }

 private:
  // Drawing the console is what takes the time (minutes under an emulator
  // or a sanitizer), and each test runs in a process of its own: it is drawn
  // once for this build of the test program, beside it, and copied for each
  // test. A lock keeps tests that run side by side from drawing it twice.
  static std::string drawn_once(std::string& error) {
    std::error_code ec;
    const std::filesystem::path bin = std::filesystem::read_symlink("/proc/self/exe", ec);
    struct stat self {};
    if (ec || ::stat(bin.c_str(), &self) != 0) {
      error = "this program's file is not to be found";
      return "";
    }
    const std::string dir = bin.string() + ".console-" + std::to_string(self.st_mtime);
    const unique_fd lock(::open((bin.string() + ".console.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!lock.valid() || ::flock(lock.get(), LOCK_EX) != 0) {
      error = "no lock beside " + bin.string();
      return "";
    }
    if (std::filesystem::exists(dir + ".done")) return dir;
    // What was drawn for an earlier build goes.
    const std::string earlier = bin.filename().string() + ".console-";
    std::vector<std::filesystem::path> old;
    for (const auto& e : std::filesystem::directory_iterator(bin.parent_path(), ec))
      if (e.path().filename().string().rfind(earlier, 0) == 0) old.push_back(e.path());
    for (const auto& path : old) std::filesystem::remove_all(path, ec);
    if (!sample::write_console(dir, {}, error) || !write_file(dir + ".done", "")) return "";
    return dir;
  }
};

// The sample console with the card's screens, every key device plugged in.
class CardConsoleTest : public LauncherProgramTest {
 protected:
  void SetUp() override {
    LauncherProgramTest::SetUp();
    if (IsSkipped()) return;
    stage_console(root.path());
    stage_card_screens(root.path());
    ASSERT_NO_FATAL_FAILURE(lay_picture_cache());
    ASSERT_TRUE(keys.add_all());
  }
};

}  // namespace zr::test

// Goes on once the program's monitor listens; skips the test where its socket
// is refused, fails it when the monitor stays silent.
#define AWAIT_MONITOR(p)                                                              \
  do {                                                                                \
    switch (await_monitor(p)) {                                                       \
      case monitor_state::listening:                                                  \
        break;                                                                        \
      case monitor_state::refused:                                                    \
        GTEST_SKIP() << "the program's uevent socket is refused here: " << (p).out(); \
      case monitor_state::silent:                                                     \
        FAIL() << "the monitor never listened: " << (p).out();                        \
    }                                                                                 \
  } while (0)
