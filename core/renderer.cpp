#include "core/renderer.h"

#include <optional>

#include "core/launcher_state.h"
#include "core/menu.h"
#include "core/sd_prompt.h"
#include "image/processdisp.h"

namespace {

std::optional<key_receiver> painted;

void paint_menu() {
  if (isSecondpage) {
    showpage(0, prepaint);
  } else {
    draw_menu(prepaint);
  }
  show_paint = 0;
  curindex = prepaint;
}

}  // namespace

key_receiver current_receiver() {
  if (sdCardExist == 1) {
    if (pagemode) return key_receiver::page;
    return sdCardInit == 1 ? key_receiver::prompt : key_receiver::nobody;
  }
  if (browser_local_game == 1) return pagemode ? key_receiver::page : key_receiver::nobody;
  return key_receiver::menu;
}

void render(bool page_took_key) {
  const key_receiver now = current_receiver();
  const bool whole = painted != now;
  painted = now;
  switch (now) {
    case key_receiver::page:
      if (!whole && !page_took_key) return;
      pagemode->onrender();
      break;
    case key_receiver::menu:
      if (!whole && !show_paint) return;
      paint_menu();
      break;
    case key_receiver::prompt:
      // messagebox_sel falls to 0 whenever the choice changes.
      if (!whole && messagebox_sel != 0) return;
      draw_sd_prompt();
      break;
    case key_receiver::nobody:
      return;
  }
  displayframe();
}
