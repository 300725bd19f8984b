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

struct folder_node;

// The page's state: one record. What it owns (the pictures and the folder
// nodes) is released by the page's deinit before a fresh record replaces it.
struct browser_state {
  bool local_games = false;               // local games mode; else SD card mode
  uint8_t file_num_perpage = 10;          // lines per page
  bool local_games_isSecondpage = false;  // the preview page is shown

  // The page's pictures, loaded by init and released by deinit.
  bmap browser_bg_bmap = {};  // the mode's background
  bmap brand_r_bmap[2] = {};  // marks after a title: 0 unselected, 1 selected line
  bmap brand_tm_bmap[2] = {};
  bmap list_bmap = {};        // SD card mode's selection bar
  bmap game_bmap = {};        // SD card mode's preview of the selected game

  // The root node, and the node on screen (the root or the deepest entered).
  // The root owns the chain of entered nodes; file_list_deinit releases it.
  folder_node* dir_node = nullptr;
  folder_node* cur_dir_node = nullptr;
  // 0 lists every file; any other value only files of that type.
  int32_t filter_type = 0;
  // The list must be drawn at the next render; false once it is on screen.
  bool file_list = true;

  // The game started, or previewed, is kVantorelTitle's (pages/browser_run.h).
  bool local_game_vantorel = false;
  // Why the last enter action did nothing, for the screen; empty when it did
  // what was asked. Cleared by the browser's next key.
  char browser_notice[256] = {};
};

extern browser_state browser;

// Each meaning of the record's flags is set here, and only here.

// The page is drawn whole at the next render.
inline void redraw(browser_state& state) { state.file_list = true; }
// What the record holds is on screen.
inline void drawn(browser_state& state) { state.file_list = false; }
// The game started, or previewed, is the Vantorel title's.
inline void mark_vantorel(browser_state& state, bool vantorel) { state.local_game_vantorel = vantorel; }
// The preview page, with the Vantorel picture or the common one.
inline void open_preview(browser_state& state, bool vantorel) {
  state.local_games_isSecondpage = true;
  mark_vantorel(state, vantorel);
}
inline void close_preview(browser_state& state) {
  state.local_games_isSecondpage = false;
  mark_vantorel(state, false);
}
inline void clear_notice(browser_state& state) { state.browser_notice[0] = '\0'; }

// A preview on screen shows the picture of the entry now selected (after a
// game cleared the Vantorel flag with the key mode).
void preview_follows_selection(browser_state& state);

// Shows the local games preview picture, or the Vantorel one when `vantorel`
// is not 0, over the whole screen. The pointer is not used.
void showpage_local_games_prev(void* unused, int vantorel);
