// The launcher program as the system tests run it: a staged root, its key
// devices as named pipes, a uevent bus of the test's own that the program
// inherits, and the plane compared with the frames it must show.
#pragma once

#include <gtest/gtest.h>
#include <sched.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "host/keys/key_script.h"
#include "host/uevent/uevent_bus.h"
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

  // Empty once the plane shows `want`; the last difference when time ran out.
  static std::string settles_on(Program& p, const frame_words& want) {
    std::string diff;
    eventually(p, [&] {
      diff = frame_difference(drmdouble::read_state_file(p.state()), want);
      return diff.empty();
    });
    return diff;
  }
};

}  // namespace zr::test
