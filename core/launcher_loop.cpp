#include "core/launcher_loop.h"

#include <unistd.h>

#include "base/tick.h"
#include "core/launcher_state.h"
#include "core/menu.h"
#include "core/renderer.h"
#include "core/sd_prompt.h"
#include "input/input_devices.h"

namespace {

// Set when a pass handed an event to the current page.
bool page_took_key;

void route(const key_event& ev) {
  const auto code = static_cast<uint16_t>(ev.code);
  const auto type = static_cast<uint16_t>(ev.type);
  if (sdCardExist == 1) {
    if (pagemode) {
      page_took_key = true;
      if (pagemode->onkey(code, ev.value) == 1) {
        // The system information page leads on to the key test; any other
        // page finishing on the card's route dismisses the card.
        if (pagemode == &testmode_page) {
          pagemode_init = 0;
          switch_page(&testqa_page, nullptr);
        } else {
          dismiss_sd_card();
        }
      }
    } else if (sdCardInit == 1) {
      parse_sdcard_key(code, ev.value, type);
    }
    return;
  }
  if (browser_local_game == 1) {
    if (pagemode) {
      page_took_key = true;
      if (pagemode->onkey(code, ev.value) == 1) {
        browser_local_game = 0;
        deytestui();
        pagemode_init = 0;
        show_paint = 1;
      }
    }
    return;
  }
  parse(code, ev.value, type);
  rungame_time = GetTickCount();
}

}  // namespace

int keyboard_update() {
  for (int i = 0; i < kInputSlots; ++i) {
    if (kbdevent_id[i] != 1) continue;
    key_event ev{};
    if (event_reads(i, &ev) < 0) return -1;
    if (ev.type == 0) return -1;
    route(ev);
  }
  return 0;
}

void launcher_pass() {
  if (disablekey) {
    usleep(5000);
    return;
  }
  page_took_key = false;
  if (keyboard_wait_event(0, 0, nullptr, nullptr, nullptr, &event_timeout) >= 0) keyboard_update();
  // What the hot-plug monitor asked for since, on this thread.
  keyboard_apply_request();
  sd_card_follow();
  render(page_took_key);
}

void EventLoop(void*) {
  event_timeout = {3, 500};
  keyboard_init();
  for (;;) launcher_pass();
}
