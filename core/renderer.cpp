#include "core/renderer.h"

#include "core/launcher_state.h"
#include "core/menu.h"
#include "core/sd_prompt.h"
#include "image/processdisp.h"

void render() {
  launcher_state& s = launcher;
  const key_receiver now = current_receiver();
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
      if (!whole && !s.show_paint) return;
      if (now == key_receiver::preview) {
        showpage(0, s.prepaint);
      } else if (!whole) {
        // The frame shows the menu: only the highlight moves.
        move_menu_highlight(s.curindex, s.prepaint);
      } else {
        draw_menu(s.prepaint);
      }
      s.show_paint = false;
      s.curindex = s.prepaint;
      break;
    case key_receiver::prompt:
      if (!whole && !s.prompt_must_draw) return;
      draw_sd_prompt();
      break;
    case key_receiver::nobody:
      return;
  }
  displayframe();
}
