/*
 * Follows each slot's BTN_TL hold and the tick and slot of the event being handled, all on the
 * launcher thread. follow_key_hold updates a slot's record from press, release and repeat records.
 * hold_ms_left and hold_due let the loop time holds the pad stays silent on. A key_tick_scope
 * publishes the current event's tick and slot, so key_held_past_preview answers at that tick.
 */
#include "input/key_time.h"

#include <linux/input.h>

#include <algorithm>

std::array<key_hold, kInputSlots> tl_holds;

namespace {

// Set while the loop handles one event; the launcher thread's alone.
bool in_event = false;
uint32_t event_tick = 0;
int event_slot = -1;

bool past_preview(const key_hold& h, uint32_t tick) {
  // Strictly more than kPreviewHoldMs, and tick minus pressed_at is unsigned, so a clock wrap
  // between press and tick still gives the held time.
  return h.held && tick - h.pressed_at > zr::kPreviewHoldMs;
}

}  // namespace

// Saves the enclosing scope's values so that nested scopes restore them when they end.
key_tick_scope::key_tick_scope(uint32_t tick, int slot)
    : outer_active_(in_event), outer_tick_(event_tick), outer_slot_(event_slot) {
  in_event = true;
  event_tick = tick;
  event_slot = slot;
}

key_tick_scope::~key_tick_scope() {
  in_event = outer_active_;
  event_tick = outer_tick_;
  event_slot = outer_slot_;
}

void follow_key_hold(int slot, const key_event& ev, uint32_t tick) {
  if (slot < 0 || slot >= kInputSlots || ev.type != EV_KEY || ev.code != BTN_TL) return;
  key_hold& h = tl_holds[static_cast<std::size_t>(slot)];
  if (ev.value == 1) {
    h = {true, false, tick};
  } else if (ev.value == 0) {
    h = {};
  } else if (past_preview(h, tick)) {
    h.told = true;  // the pad's own repeat says it
  }
}

void end_key_holds() { tl_holds.fill({}); }

std::optional<uint32_t> hold_ms_left(uint32_t now) {
  std::optional<uint32_t> soonest;
  for (const key_hold& h : tl_holds) {
    if (!h.held || h.told) continue;
    const uint32_t held = now - h.pressed_at;
    // The +1 matches past_preview's strict test: held 1000 gives 4001, and at that later tick held
    // is 5001, past 5000.
    const uint32_t left = held > zr::kPreviewHoldMs ? 0 : zr::kPreviewHoldMs + 1 - held;
    soonest = std::min(soonest.value_or(left), left);
  }
  return soonest;
}

int hold_due(uint32_t now) {
  for (int slot = 0; slot < kInputSlots; ++slot) {
    const key_hold& h = tl_holds[static_cast<std::size_t>(slot)];
    if (!h.told && past_preview(h, now)) return slot;
  }
  return -1;
}

bool key_held_past_preview() {
  if (!in_event || event_slot < 0 || event_slot >= kInputSlots) return false;
  return past_preview(tl_holds[static_cast<std::size_t>(event_slot)], event_tick);
}
