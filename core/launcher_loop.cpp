#include "core/launcher_loop.h"

#include <linux/input.h>
#include <unistd.h>

#include "base/tick.h"
#include "core/launcher_state.h"
#include "core/menu.h"
#include "core/renderer.h"
#include "core/sd_prompt.h"
#include "input/input_devices.h"

namespace {

// The current page said it is finished.
void page_finished() {
  launcher_state& s = launcher;
  if (!on_card_route()) {
    deytestui();
  } else if (const page* next = s.pagemode->next) {
    s.pagemode_init = false;
    switch_page(next, nullptr);
  } else {
    dismiss_sd_card();
  }
}

void route(const key_event& ev) {
  launcher_state& s = launcher;
  const auto code = static_cast<uint16_t>(ev.code);
  const auto type = static_cast<uint16_t>(ev.type);
  switch (current_receiver()) {
    case key_receiver::page:
      s.page_took_key = true;
      if (s.pagemode->onkey(code, ev.value) == 1) page_finished();
      return;
    case key_receiver::prompt:
      parse_sdcard_key(code, ev.value, type);
      return;
    case key_receiver::menu:
    case key_receiver::preview:
      parse(code, ev.value, type);
      s.rungame_time = GetTickCount();
      return;
    case key_receiver::nobody:
      return;
  }
}

// Keeps the loop's own measure of a BTN_TL hold, from its press.
void follow_hold(const key_event& ev) {
  launcher_state& s = launcher;
  if (ev.type != EV_KEY || ev.code != BTN_TL) return;
  if (ev.value == 1) {
    s.tl_held = true;
    s.tl_hold_told = false;
    s.tl_pressed_at = GetTickCount();
  } else if (ev.value == 0) {
    s.tl_held = false;
  } else if (GetTickCount() - s.tl_pressed_at > zr::kPreviewHoldMs) {
    s.tl_hold_told = true;  // the device's own repeat said it
  }
}

bool hold_pending() { return launcher.tl_held && !launcher.tl_hold_told; }

// The whole time-out, or less so that the wait ends once a held BTN_TL has
// passed 5 s: a device without autorepeat says nothing more until release.
timeval wait_time() {
  timeval tv = event_timeout;
  if (!hold_pending()) return tv;
  const uint32_t held = GetTickCount() - launcher.tl_pressed_at;
  const uint32_t left_ms = held > zr::kPreviewHoldMs ? 0 : zr::kPreviewHoldMs + 1 - held;
  const long long whole_us = static_cast<long long>(tv.tv_sec) * 1000000 + tv.tv_usec;
  if (static_cast<long long>(left_ms) * 1000 < whole_us) {
    tv.tv_sec = static_cast<time_t>(left_ms / 1000);
    tv.tv_usec = static_cast<suseconds_t>(left_ms % 1000) * 1000;
  }
  return tv;
}

// Once a hold has passed 5 s, its receiver gets it as the autorepeat a
// repeating device would have sent; receivers with no use for a hold ignore it.
void hand_on_hold() {
  if (!hold_pending() || GetTickCount() - launcher.tl_pressed_at <= zr::kPreviewHoldMs) return;
  launcher.tl_hold_told = true;
  route(key_event{BTN_TL, 2, EV_KEY});
}

}  // namespace

int keyboard_update() {
  for (int i = 0; i < kInputSlots; ++i) {
    if (kbdevent_id[i] != 1) continue;
    key_event ev{};
    if (event_reads(i, &ev) < 0) return -1;
    if (ev.type == 0) return -1;
    follow_hold(ev);
    route(ev);
  }
  return 0;
}

void launcher_pass() {
  if (disablekey) {
    usleep(5000);
    return;
  }
  const timeval wait = wait_time();
  if (keyboard_wait_event(0, 0, nullptr, nullptr, nullptr, &wait) >= 0) keyboard_update();
  // What the hot-plug monitor handed over since, on this thread.
  if (keyboard_apply_request()) launcher.need_reinit_input = true;
  sd_card_follow(read_card_news());
  hand_on_hold();
  render();
}

void EventLoop(void*) {
  event_timeout = {3, 500};
  keyboard_init();
  for (;;) launcher_pass();
}
