// The sample console's pictures, drawn: scenes for the games, the menu, the
// browser's backgrounds and marks, and the key-test pictures.
#pragma once

#include <string>

#include "host/makers/sample_console/canvas.h"

namespace zr::sample {

inline constexpr int kScreenW = 1280;
inline constexpr int kScreenH = 720;

// A game's scene, `w` x `h`; the look follows from the title.
canvas game_scene(const std::string& title, int w, int h);

// The menu: the background with all ten cards, and slot n's highlight
// (a full-frame picture, transparent outside the card and the title panel).
canvas menu_background();
canvas menu_icon(int n);
// The preview page of menu slot n.
canvas menu_preview(int n);

// The browser: local games and SD card backgrounds, the selection bar, the
// marks after titles, the preview pages, and the small SD-game previews.
canvas local_games_background();
canvas sd_background();
canvas selection_bar();
canvas brand_mark(bool trade_mark, bool selected);
canvas local_games_preview_page(bool vantorel);
canvas card_game_preview(const std::string& title);

// Key test: "up", "down", "left", "right" or "button", normal or lit.
canvas key_picture(const std::string& kind, bool lit);

// What the stand-ins of the games show while they "run".
canvas game_running();

// Display mode's picture.
canvas splash();

}  // namespace zr::sample
