// What the browser tests share: a staged card with an emulator front end that
// records its arguments, commands an injection would run that leave a
// marker instead, the test program's clock, and readers of real folders.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pages/browser_files.h"
#include "tests/support/test_support.h"

namespace zr::test {

// The test program's GetTickCount returns this.
extern uint32_t fake_now;

// The names of a folder as readdir yields them, without "." and "..".
std::vector<std::string> readdir_names(const std::string& dir);
// A node's list as (name, type), in list order.
std::vector<std::pair<std::string, int>> listed(const folder_node* node);
// The list a scan must give for `dir`: its sub-folders, then the files
// `keep` accepts, each in readdir order. Links are files.
std::vector<std::pair<std::string, int>> expected_list(
    const std::string& dir, const std::function<bool(const std::string&)>& keep);

// A console root with "/usr/bin/retroarch" recording each run's arguments,
// the key mode attribute and the cache knob as plain files, and a PATH whose
// "reboot", "rm" and "touch" only write the marker file.
class StagedCard {
 public:
  StagedCard();
  ~StagedCard();
  StagedCard(const StagedCard&) = delete;
  StagedCard& operator=(const StagedCard&) = delete;

  const StagedRoot& root() const { return root_; }
  std::string games() const { return root_.at("/sdcard/game"); }
  std::string local_games() const { return root_.at("/sdcard/games_list"); }
  std::string images() const { return root_.at("/usr/share/zirurez/res/images/"); }
  std::string marker() const { return root_.at("/injected"); }
  std::string key_mode() const { return root_.at("/sys/devices/platform/usb_control/key_mode"); }
  // The input node the front end writes "keys" into while it runs, when it is a FIFO.
  std::string input_node() const { return root_.at("/dev/input/event0"); }
  // The arguments of each run of the front end so far, in order.
  std::vector<std::vector<std::string>> runs() const;
  // The key mode attribute as each run found it, one line a run.
  std::string key_modes_in_game() const { return read_file(root_.at("/key_mode_in_game.log")); }
  // The arguments every run begins with.
  std::vector<std::string> front_args() const;

 private:
  StagedRoot root_;
  std::optional<EnvVar> path_;
};

// Runs `check` in a child process as an unprivileged user when this one is
// root, so that permissions count; its result is the child's exit status.
// nullopt when no such child can be had (no user that can reach `reach`).
std::optional<int> as_unprivileged(const std::string& reach, const std::function<int()>& check);

}  // namespace zr::test
