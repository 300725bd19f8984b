#include "core/launcher_loop.h"

#include <linux/input.h>
#include <unistd.h>

#include <optional>

#include "base/tick.h"
#include "core/card_news.h"
#include "core/launcher_state.h"
#include "core/menu.h"
#include "core/renderer.h"
#include "core/sd_prompt.h"
#include "input/input_devices.h"
#include "pages/preview_hold.h"
#include "service/service_notify.h"

namespace {

// The current page said it is finished.
void page_finished(launcher_state& s) {
  if (!on_card_route(s) || s.browser_local_game) {
    // The browser of the local games goes back to the menu whatever came
    // meanwhile: a card inserted while it was open gets its prompt there.
    deytestui();
  } else if (const page* next = s.pagemode->next) {
    s.pagemode_init = false;
    switch_page(next, nullptr);
  } else {
    dismiss_sd_card(s);
  }
}

// One event to whoever receives keys now.
void route(launcher_state& s, const key_event& ev) {
  const auto code = static_cast<uint16_t>(ev.code);
  const auto type = static_cast<uint16_t>(ev.type);
  switch (current_receiver(s)) {
    case key_receiver::page:
      s.page_took_key = true;
      if (s.pagemode->onkey(code, ev.value) == 1) page_finished(s);
      return;
    case key_receiver::prompt:
      parse_sdcard_key(code, ev.value, type);
      return;
    case key_receiver::menu:
    case key_receiver::preview:
      parse(code, ev.value, type);
      // After the key's work, which may have been a whole game.
      s.rungame_time = GetTickCount();
      return;
    case key_receiver::nobody:
      return;
  }
}

// One event of `slot`, taken at `now`: the pad's hold follows it, and its
// receiver gets it unless it is BTN_TL's repeat before the hold's time.
void handle(launcher_state& s, int slot, const key_event& ev, uint32_t now) {
  if (follow_key_hold(s.tl_holds, slot, ev, now)) route(s, ev);
}

// The whole time-out, or less so that the wait ends once a held BTN_TL has
// passed 5 s: a device without autorepeat says nothing more until release.
timeval wait_time(const launcher_state& s, uint32_t now) {
  timeval tv = event_timeout;
  const std::optional<uint32_t> left_ms = hold_ms_left(s.tl_holds, now);
  if (!left_ms) return tv;
  const long long whole_us = static_cast<long long>(tv.tv_sec) * 1000000 + tv.tv_usec;
  if (static_cast<long long>(*left_ms) * 1000 < whole_us) {
    tv.tv_sec = static_cast<time_t>(*left_ms / 1000);
    tv.tv_usec = static_cast<suseconds_t>(*left_ms % 1000) * 1000;
  }
  return tv;
}

// Once a hold has passed 5 s, its receiver gets it as the autorepeat a
// repeating device would have sent; receivers with no use for a hold ignore it.
void hand_on_hold(launcher_state& s, uint32_t now) {
  const int slot = hold_due(s.tl_holds, now);
  if (slot >= 0) handle(s, slot, key_event{BTN_TL, 2, EV_KEY}, now);
}

}  // namespace

int keyboard_update() {
  for (int i = 0; i < kInputSlots; ++i) {
    if (kbdevent_id[i] != 1) continue;
    key_event ev{};
    if (event_reads(i, &ev) < 0) return -1;
    if (ev.type == 0) return -1;
    // Only keys: a touch panel's or a stick's records share their codes
    // (ABS_MT_TOUCH_MAJOR is 48, KEY_B's code).
    if (ev.type != EV_KEY) continue;
    handle(launcher, i, ev, GetTickCount());
  }
  return 0;
}

void launcher_pass(launcher_state& s) {
  if (disablekey) {
    usleep(5000);
    return;
  }
  const timeval wait = wait_time(s, GetTickCount());
  if (keyboard_wait_event(0, 0, nullptr, nullptr, nullptr, &wait) >= 0) keyboard_update();
  // What the hot-plug monitor handed over since, on this thread.
  if (keyboard_apply_request()) s.need_reinit_input = true;
  sd_card_follow(s, read_card_news());
  hand_on_hold(s, GetTickCount());
  render(s);
  // Only a loop that still takes keys and paints tells the watchdog it lives.
  zr::service_alive();
}

void EventLoop(void*) {
  event_timeout = {3, 500};
  keyboard_init();
  for (;;) launcher_pass(launcher);
}
