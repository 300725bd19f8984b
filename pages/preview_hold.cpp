/*
 * Follows the BTN_TL hold of each input slot: follow_key_hold records presses and releases and
 * drops early repeats, hold_ms_left tells the loop how long it may wait, and hold_due names the
 * slot whose hold the loop must hand on itself. A hold counts only while its slot's change count
 * equals the one taken at its press.
 */
#include "pages/preview_hold.h"

#include <linux/input.h>

#include <algorithm>

namespace {

bool live(const key_hold& h, int slot) { return h.held && h.slot_change == slot_changes(slot); }

// Unsigned subtraction gives the elapsed time across a tick wraparound; only strictly more than
// kPreviewHoldMs passes.
bool past_preview(const key_hold& h, uint32_t tick) { return tick - h.pressed_at > zr::kPreviewHoldMs; }

}  // namespace

bool hold_down(const key_holds& holds, int slot) {
  return slot >= 0 && slot < kInputSlots && live(holds[static_cast<std::size_t>(slot)], slot);
}

bool follow_key_hold(key_holds& holds, int slot, const key_event& ev, uint32_t tick) {
  if (slot < 0 || slot >= kInputSlots || ev.type != EV_KEY || ev.code != BTN_TL) return true;
  key_hold& h = holds[static_cast<std::size_t>(slot)];
  if (ev.value == 1) {
    h = {true, false, tick, slot_changes(slot)};
    return true;
  }
  if (ev.value == 0) {
    h = {};
    return true;
  }
  if (!live(h, slot) || !past_preview(h, tick)) return false;
  h.told = true;  // the pad's own repeat says it, or the loop's
  return true;
}

std::optional<uint32_t> hold_ms_left(const key_holds& holds, uint32_t now) {
  std::optional<uint32_t> soonest;
  for (int slot = 0; slot < kInputSlots; ++slot) {
    const key_hold& h = holds[static_cast<std::size_t>(slot)];
    if (!live(h, slot) || h.told) continue;
    const uint32_t held = now - h.pressed_at;
    // The +1 matches that strict test: a hold of exactly kPreviewHoldMs still has 1 ms left.
    const uint32_t left = held > zr::kPreviewHoldMs ? 0 : zr::kPreviewHoldMs + 1 - held;
    soonest = std::min(soonest.value_or(left), left);
  }
  return soonest;
}

int hold_due(const key_holds& holds, uint32_t now) {
  for (int slot = 0; slot < kInputSlots; ++slot) {
    const key_hold& h = holds[static_cast<std::size_t>(slot)];
    if (live(h, slot) && !h.told && past_preview(h, now)) return slot;
  }
  return -1;
}
