// A console root for the launcher program: the menu's pictures, the previews,
// the key tones, the start scripts and the files the launcher writes, and the
// frames of whole pictures the launcher must show, composed in this process
// from the same files (the screens drawn from names and texts are in
// host/runs/console_screens/staged_screens.h).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "drm_double.h"
#include "host/runs/console_screens/expected_screens.h"
#include "tests/support/test_support.h"

namespace zr::test {

inline constexpr int kFrameW = 1280;
inline constexpr int kFrameH = 720;

// Writes the console under `root`. Each start script logs
// "<script> <args> key_mode=<content>" to "<root>/games.log", then returns,
// or, while games are held, stays in the game until end_game.
void stage_console(const std::string& root);
// From now on each game runs until end_game ends it.
bool hold_games(const std::string& root);
// Ends the game that runs (waiting for one to start reading).
bool end_game(const std::string& root);
// Games return at once again.
void release_games(const std::string& root);
// The log's lines, the root cut from each.
std::vector<std::string> games_log(const std::string& root);
std::string key_mode(const std::string& root);

// Environment the launcher's tones need: the file device, writing to
// "<root>/played.raw".
std::vector<std::string> tone_env(const std::string& root);

using frame_words = screens::frame_words;  // kFrameW x kFrameH, XRGB (X ignored)

// The card's side of the console, beside stage_console: the SD browser's
// background and selection bar, the games of "/sdcard/game" with their
// previews under "/usr/share/game", the key test's pictures, the 18 x 32
// font and "/etc/version". Every picture that a page draws again over
// itself has only opaque and clear pixels, so a redraw leaves it as it was.
void stage_card_screens(const std::string& root);
// The card in the slot, as the launcher checks it: the staged block device
// "/dev/mmcblk0", and with `factory` the test marker on the card.
void insert_card(const std::string& root, bool factory = false);
void remove_card(const std::string& root);

// The launcher's screens of whole pictures and the prompt, composed in this
// process on the DRM double from the root's files (host/runs/console_screens),
// with ZIRUREZ_ROOT naming the root while it lives, as text and pages need.
class frame_composer {
 public:
  explicit frame_composer(const std::string& root);
  ~frame_composer();
  frame_composer(const frame_composer&) = delete;
  frame_composer& operator=(const frame_composer&) = delete;

  frame_words menu(int highlighted) const { return composer_->menu(highlighted); }
  frame_words preview(int game) const { return composer_->preview(game); }
  // The prompt over the menu with game `highlighted`; choice 1 opens the card.
  frame_words prompt(int highlighted, int choice) const { return composer_->prompt(highlighted, choice); }
  // A full-screen picture of the resource folder, as the browser's preview
  // page shows "local_games_prev.jpg" or "vantorel_prev.jpg".
  frame_words picture(const std::string& name) const { return composer_->picture(name); }
  // The names the browser lists for a folder under the root, in its order.
  std::vector<std::string> listing(const std::string& folder) const { return composer_->listing(folder); }

 private:
  EnvVar root_var_;
  std::unique_ptr<screens::composer> composer_;
};
using card_composer = frame_composer;

// Empty when the plane shows `want` exactly, else where it first differs and
// how many pixels do.
std::string frame_difference(const std::optional<drmdouble::ScreenFrame>& shown,
                             const frame_words& want);
// Empty when the plane shows the screen checked by eye, else both hashes.
std::string frame_difference(const std::optional<drmdouble::ScreenFrame>& shown,
                             const screens::reference_screen& want);
// The plane's pixels as XRGB words, row after row.
std::vector<uint32_t> shown_words(const std::optional<drmdouble::ScreenFrame>& shown);

}  // namespace zr::test
