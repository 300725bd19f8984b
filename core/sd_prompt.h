// The SD card prompt: a two-choice box over the menu when a card comes in,
// to open the card's games in the browser or go back to the menu.
#pragma once

#include <cstdint>

// One event while the prompt is shown; only presses are handled.
void parse_sdcard_key(uint16_t code, int32_t value, uint16_t type);

// Launcher thread, once a turn: shows the prompt when a card is in while the
// menu has the screen, takes it away when the card is gone, and closes a page
// that had its keys through the card route when the card goes.
void sd_card_follow();

// Draws the prompt over the menu, with the choice `msgbox_sel` highlighted.
void draw_sd_prompt();

// Leaves the card's route for the menu: as dismissing the prompt does, the
// card counts as absent until it is inserted again.
void dismiss_sd_card();
