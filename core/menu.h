// The main menu: ten games in two rows of five, a preview page per game, and
// game start through the firmware's scripts.
#pragma once

#include <cstdint>

struct bmap;

namespace menu {
// The selected game (0 to 9) and its row (0 top, 1 bottom); `index` always
// lies in the row `line_sel`.
extern int32_t index;
extern int32_t line_sel;
// Tick of the last press of key 310.
extern uint32_t prev_time;
}  // namespace menu

// The menu's key handler: one event (the type is not looked at).
void parse(uint16_t code, int32_t value, uint16_t type);
// Stores the game to start, and the one to paint.
void setGameIndex(int index);
// Starts game `startgame` and returns when it has ended and the menu is back.
void rungame();
// Shows game `n`'s preview picture full screen.
void showpage(int unused, int n);
// Loads the icon "<dir>game_<n>.png" into `bm`, converted.
void preloadinit(const char* dir, int n, bmap* bm);
// Releases the menu's pictures.
void predestroy();
// Loads tone 0 (navigation) or 1 (confirm), reopening the output; other
// numbers do nothing.
void loadkeytone(uint8_t tone);
