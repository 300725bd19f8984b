// The frames the launcher must show on the sample console, composed in this
// process on the device double by the library's own drawing calls from the
// same files the launcher reads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zr::screens {

using frame_words = std::vector<uint32_t>;  // 1280 x 720, XRGB (X ignored)

class composer {
 public:
  // ZIRUREZ_ROOT must name `root` already: text loads the root's font.
  explicit composer(const std::string& root);
  ~composer();
  composer(const composer&) = delete;
  composer& operator=(const composer&) = delete;

  frame_words menu(int highlighted);
  frame_words preview(int game);
  // The menu under the SD card prompt; choice 1 opens the card's games.
  // Laid out here, not drawn by the launcher's own prompt code.
  frame_words prompt(int highlighted, int choice);
  // The browser on `folder` (a path under the root, as the launcher sees
  // it), with entry `selected` of that folder's scan.
  frame_words local_games(const std::string& folder, int selected);
  frame_words sd_card(int selected);
  // A full-screen picture of the resource folder ("vantorel_prev.jpg").
  frame_words picture(const std::string& name);
  // What the sample games' stand-ins put on the screen.
  frame_words game_running();
  frame_words system_information();
  // The key test with `passed` keys passed; 8 is the success screen.
  frame_words key_test(int passed);
  frame_words key_fail();  // a key out of turn

  // The names of a folder as the browser lists them (its own scan).
  std::vector<std::string> listing(const std::string& folder);

 private:
  frame_words browser(const std::string& folder, int selected, bool local);
  std::string root_;
};

// Empty when `shown` (the plane, XRGB words) equals `want`, else where it
// first differs and how many pixels do.
std::string difference(const std::vector<uint32_t>& shown, const frame_words& want);

}  // namespace zr::screens
