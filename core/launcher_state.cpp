#include "core/launcher_state.h"

#include "base/tick.h"

launcher_state launcher;

bool on_card_route(const launcher_state& s) { return s.sdCardExist && !s.card_dismissed; }

key_receiver current_receiver(const launcher_state& s) {
  if (on_card_route(s)) {
    if (s.pagemode) return key_receiver::page;
    return s.sdCardInit ? key_receiver::prompt : key_receiver::nobody;
  }
  if (s.browser_local_game) return s.pagemode ? key_receiver::page : key_receiver::nobody;
  return s.isSecondpage ? key_receiver::preview : key_receiver::menu;
}

void switch_page(const page* p, const char* arg) {
  if (launcher.pagemode) launcher.pagemode->deinit();
  launcher.pagemode = p;
  p->init(arg);
  launcher.pagemode_init = true;
  // Some pages draw from init: the frame no longer holds what the renderer
  // painted, even if the page is left again before it paints.
  launcher.painted.reset();
}

void deytestui() {
  launcher_state& s = launcher;
  if (s.pagemode) s.pagemode->deinit();
  s.pagemode = nullptr;
  s.pagemode_init = false;
  s.browser_local_game = false;
  s.rungame_time = GetTickCount();
}
