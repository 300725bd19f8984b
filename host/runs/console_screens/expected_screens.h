// The frames the launcher must show on a staged console. Whole pictures (the
// menu, the previews, the stand-ins' frame) are composed in this process on
// the device double from the same files the launcher reads, and the prompt is
// laid out here. Screens drawn from names and texts (the browser, the system
// information, the key test) are known by the hash of a frame a person once
// looked at, so a fault in the drawing calls cannot hide in the expectation.
#pragma once

#include <cstdint>
#include <span>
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
  // A full-screen picture of the resource folder ("vantorel_prev.jpg").
  frame_words picture(const std::string& name);
  // What the sample games' stand-ins put on the screen.
  frame_words game_running();

  // The names of a folder as the browser lists them (its own scan).
  std::vector<std::string> listing(const std::string& folder);

 private:
  std::string root_;
};

// Empty when `shown` (the plane, XRGB words) equals `want`, else where it
// first differs and how many pixels do.
std::string difference(const std::vector<uint32_t>& shown, const frame_words& want);

// A screen checked once by eye, known from then on by its hash.
struct reference_screen {
  const char* name;
  uint64_t hash;
};
// FNV-1a over the red, green and blue bytes of each word (X ignored).
uint64_t screen_hash(const std::vector<uint32_t>& words);
// One screen of a series checked by eye (the lines of a list, the keys of
// the key test); `at` says which.
struct reference_step {
  int at;
  reference_screen screen;
};
// The series' screen at `at`; one that no frame has when it holds none.
reference_screen reference_at(std::span<const reference_step> series, int at);
// Empty when `shown` has the reference's hash, else both hashes.
std::string difference(const std::vector<uint32_t>& shown, const reference_screen& want);

}  // namespace zr::screens
