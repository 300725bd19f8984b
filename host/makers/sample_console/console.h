// The sample console: every file the launcher and display mode read, written
// under a staging root, and the list of what it holds for the tools that
// drive it.
#pragma once

#include <string>
#include <vector>

namespace zr::sample {

struct menu_game {
  const char* title;
  const char* tagline;
};

// The ten games of the main menu, by slot.
const std::vector<menu_game>& menu_games();

// Game files of the SD card: folder (relative to the root) and file name.
struct game_file {
  std::string folder;
  std::string name;
};
// "/sdcard/games_list" and its sub-folders, then "/sdcard/game".
const std::vector<game_file>& card_games();

struct write_options {
  bool factory = false;  // the card in the slot at start-up, with the test marker
};

// Writes the whole console under `root` (made when missing; files already
// there are replaced). False with `error` set when a file cannot be written.
bool write_console(const std::string& root, const write_options& options, std::string& error);

}  // namespace zr::sample
