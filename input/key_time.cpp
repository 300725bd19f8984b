#include "input/key_time.h"

#include <linux/input.h>

#include "base/tick.h"

key_hold tl_hold;

namespace {

// Set while the loop handles one event; the launcher thread's alone.
bool in_event = false;
uint32_t event_tick = 0;

}  // namespace

uint32_t key_tick() { return in_event ? event_tick : GetTickCount(); }

key_tick_scope::key_tick_scope(uint32_t tick) : outer_active_(in_event), outer_tick_(event_tick) {
  in_event = true;
  event_tick = tick;
}

key_tick_scope::~key_tick_scope() {
  in_event = outer_active_;
  event_tick = outer_tick_;
}

void follow_key_hold(const key_event& ev, uint32_t tick) {
  if (ev.type != EV_KEY || ev.code != BTN_TL) return;
  if (ev.value == 1) {
    tl_hold = {true, false, tick};
  } else if (ev.value == 0) {
    tl_hold = {};
  } else if (tl_hold.held && tick - tl_hold.pressed_at > zr::kPreviewHoldMs) {
    tl_hold.told = true;  // the device's own repeat says it
  }
}

std::optional<uint32_t> hold_ms_left(uint32_t now) {
  if (!tl_hold.held || tl_hold.told) return std::nullopt;
  const uint32_t held = now - tl_hold.pressed_at;
  return held > zr::kPreviewHoldMs ? 0 : zr::kPreviewHoldMs + 1 - held;
}
