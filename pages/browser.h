// The local games browser (`browser_page`, "browser"): the current folder of
// the game file list ten lines a page, in one of two modes fixed at init:
// local games on "/sdcard/games_list" (numbered lines, brand marks, a page
// counter) or SD card (a selection bar and a preview picture of the game).
//
// Keys: UP and DOWN step (wrapping), LEFT and RIGHT move by a page, each also
// when held; A opens the selected folder or starts the selected game; B goes
// up one folder with the folder it came from selected, and at the top
// finishes the page. In local games mode BTN_TL shows the preview page of the
// selected title; holding BTN_TL there for more than 5 s, or B, goes back to
// the list. The other keys work on the preview as on the list, and the
// preview follows the selection; after a game it is shown again.
#pragma once

#include <cstdint>

#include "image/bitmap.h"
#include "pages/page.h"

extern uint8_t local_games;               // 1 in local games mode, 0 in SD card mode
extern uint8_t file_num_perpage;          // lines per page
extern uint8_t local_games_isSecondpage;  // 1 while the preview page is shown
extern uint32_t local_games_prev_time;    // tick of the last BTN_TL press on the preview page

// The page's pictures, loaded by init and released by deinit.
extern bmap browser_bg_bmap;  // the mode's background
extern bmap brand_r_bmap[2];  // marks after a title: 0 unselected, 1 selected line
extern bmap brand_tm_bmap[2];
extern bmap list_bmap;        // SD card mode's selection bar
extern bmap game_bmap;        // SD card mode's preview of the selected game

// Shows the local games preview picture, or the Vantorel one when `vantorel`
// is not 0, over the whole screen. The pointer is not used.
void showpage_local_games_prev(void* unused, int vantorel);
