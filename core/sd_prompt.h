// The SD card: its prompt, a two-choice box over the menu when a card comes
// in, to open the card's games in the browser or go back to the menu; and
// what the launcher thread does as cards come and go.
#pragma once

#include <cstdint>

#include "core/card_news.h"

namespace zr {
class draw_context;
}
struct launcher_state;

// One event while the prompt is shown; only presses are handled.
void parse_sdcard_key(uint16_t code, int32_t value, uint16_t type);

// Launcher thread, once a pass: takes in the card's messages since the last
// pass (a card gone closes the page that had its keys; a card come clears a
// dismissal), then shows the prompt when the card's route has no page.
void sd_card_follow(launcher_state& s, const card_news& news);

// Draws the prompt over the menu, with the choice `msgbox_sel` highlighted;
// its box and labels through `ctx`, the menu's pictures on the screen.
void draw_sd_prompt(launcher_state& s, zr::draw_context& ctx);

// Leaves the card's route for the menu: as dismissing the prompt does, the
// card counts as absent for the keys until another is inserted.
void dismiss_sd_card(launcher_state& s);
