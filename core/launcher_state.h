// Launcher state: the current page, the flags the menu, the loop and the SD
// card prompt share, and the way pages are installed and left.
#pragma once

#include <atomic>
#include <cstdint>

#include "pages/page.h"

extern const page* pagemode;       // current page, or null: the menu owns the screen
extern uint8_t pagemode_init;      // 1 once a page is installed and its init has run
extern uint8_t browser_local_game; // 1 while the browser entered from the menu is current
// Written by the hot-plug monitor thread too.
extern std::atomic<uint8_t> sdCardExist;  // 1 while an SD card is present
extern uint8_t sdCardInit;         // 1 while the SD card prompt is shown and takes keys
extern uint8_t msgbox_sel;         // prompt choice: 1 open the card's games, 0 back to the menu
extern uint8_t messagebox_sel;     // cleared whenever the prompt's choice changes
extern uint8_t isSecondpage;       // 1 while the selected game's preview page is shown
extern uint8_t p2_status;          // 1 from entering the preview until confirm is pressed on it
extern uint8_t prepaint;           // game the next repaint highlights or previews
extern uint8_t show_paint;         // 1 requests a repaint of the menu
extern uint8_t curindex;           // game the return paths redraw as highlighted
extern uint8_t startgame;          // game number handed to the start script
extern uint32_t rungame_time;      // tick of the last menu key or return; 0 while a game runs
extern std::atomic<int> need_reinit_input;  // 1 once the monitor asked for the input devices

// Installs `p`: the current page's deinit, then p's init with `arg`.
void switch_page(const page* p, const char* arg);

// Leaves the current page for the menu, or for the preview page when that
// was showing, and redraws it.
void deytestui();

// The menu with the icon of game `index` highlighted over the background.
void draw_menu(int index);
