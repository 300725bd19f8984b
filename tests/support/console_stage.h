// A console root for the launcher program: the menu's pictures, the previews,
// the key tones, the start scripts and the files the launcher writes, and the
// frames the launcher must show, composed in this process by the library's
// own drawing calls from the same pictures.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "drm_double.h"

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

using frame_words = std::vector<uint32_t>;  // kFrameW x kFrameH, XRGB (X ignored)

// Loads the staged pictures on a frame of the in-process DRM double.
class frame_composer {
 public:
  explicit frame_composer(const std::string& root);
  ~frame_composer();
  frame_composer(const frame_composer&) = delete;
  frame_composer& operator=(const frame_composer&) = delete;

  frame_words menu(int highlighted) const;  // background, then icon `highlighted`
  frame_words preview(int game) const;      // "game<n>_prev.jpg" over the whole frame

 private:
  std::string images_;
};

// Empty when the plane shows `want` exactly, else where it first differs and
// how many pixels do.
std::string frame_difference(const std::optional<drmdouble::ScreenFrame>& shown,
                             const frame_words& want);

}  // namespace zr::test
