// Launcher state: one record, owned by the launcher thread (other threads
// hand it news through input/loop_wake.h), the router that answers who
// receives the next key, and the way pages are installed and left.
#pragma once

#include <cstdint>
#include <optional>

#include "pages/page.h"
#include "pages/preview_hold.h"

// Who receives the next key, and so owns the screen.
enum class key_receiver { menu, preview, page, prompt, nobody };

struct launcher_state {
  const page* pagemode = nullptr;   // current page, or null: the menu owns the screen
  bool pagemode_init = false;       // a page is installed and its init has run
  bool browser_local_game = false;  // the browser entered from the menu is current

  // The card.
  bool sdCardExist = false;        // a card is in the slot
  bool card_dismissed = false;     // the owner sent its prompt away; until the next card
  bool sdCardInit = false;         // the prompt is shown and takes keys
  uint8_t msgbox_sel = 0;          // prompt choice: 1 open the card's games, 0 back to the menu
  bool prompt_must_draw = false;   // the choice changed since the prompt was drawn
  uint32_t cards_inserted = 0;     // card messages taken in so far
  uint32_t cards_removed = 0;

  // The menu and its preview page.
  int32_t index = 0;         // selected game, 0 to 9, always in the row line_sel
  int32_t line_sel = 0;      // 0 top row, 1 bottom row
  bool isSecondpage = false; // the selected game's preview is shown
  bool p2_status = true;     // on the preview until confirm is pressed again on it
  uint8_t curindex = 0;      // game the menu or preview in the frame shows; the renderer's alone
  uint8_t startgame = 0;     // game number handed to the start script
  uint32_t rungame_time = 0; // tick of the last menu key or return; 0 while a game runs

  bool need_reinit_input = false;  // the input devices were closed or reopened on request
  key_holds tl_holds;              // BTN_TL's hold on each pad, as the loop follows it

  // The renderer: who was painted last, and whether the page took a key since.
  std::optional<key_receiver> painted;
  bool page_took_key = false;
};

// The launcher's one record.
extern launcher_state launcher;

// Who receives the next key, by the launcher state.
key_receiver current_receiver(const launcher_state& s);
// True while keys go by the card's route (a card in, not dismissed).
bool on_card_route(const launcher_state& s);

// Installs `p`: the current page's deinit, then p's init with `arg`.
void switch_page(const page* p, const char* arg);
// The one way from a page back to the menu (or to the preview when that was
// showing): the page's deinit; the renderer paints the selected game.
void deytestui();
