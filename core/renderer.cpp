#include "core/renderer.h"

#include "core/card_news.h"
#include "core/launcher_state.h"
#include "core/menu.h"
#include "core/sd_prompt.h"
#include "facade/drawing.h"

void render(launcher_state& s) {
  const key_receiver now = current_receiver(s);
  const bool whole = s.painted != now;
  s.painted = now;
  const bool took_key = s.page_took_key;
  s.page_took_key = false;
  switch (now) {
    case key_receiver::page:
      if (!whole && !took_key) return;
      s.pagemode->onrender();
      break;
    case key_receiver::menu:
    case key_receiver::preview:
      // What the frame shows against what is selected: the game the next
      // confirm acts on is the one on screen.
      if (!whole && s.curindex == s.index) return;
      if (now == key_receiver::preview) {
        showpage(0, s.index);
      } else if (!whole) {
        // The frame shows the menu: only the highlight moves.
        move_menu_highlight(s.curindex, s.index);
      } else {
        draw_menu(s.index);
      }
      s.curindex = static_cast<uint8_t>(s.index);
      break;
    case key_receiver::prompt:
      if (!whole && !s.prompt_must_draw) return;
      {
        zr::draw_context screen = screen_context();
        draw_sd_prompt(s, screen);
      }
      break;
    case key_receiver::nobody:
      return;
  }
  displayframe();
}

void render_after_program(launcher_state& s) {
  // A pad's news waits for the reopen that follows the key-mode writes.
  sd_card_follow(s, read_card_news());
  // The game had the screen: nothing of what was painted before is on it.
  s.painted.reset();
  render(s);
}
