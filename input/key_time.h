// Time as the key handlers see it: one reading of the clock per event, and
// the BTN_TL hold on the open devices, measured from its press.
//
// A hold that leaves a preview is judged by the loop (a device without
// autorepeat says nothing between press and release) and by the receiver
// (the menu, the browser's preview). Both measure it by the same readings:
// the press's tick and the tick of the repeat they are handed, never by a
// clock read again a moment later, so they can never disagree.
#pragma once

#include <cstdint>
#include <optional>

#include "input/input_devices.h"

// The tick of the event being handled: what the loop read once when it took
// the event. Outside the handling of an event, the clock now.
uint32_t key_tick();

// While alive, key_tick() is `tick`: the loop holds one for each event it routes.
class key_tick_scope {
 public:
  explicit key_tick_scope(uint32_t tick);
  ~key_tick_scope();
  key_tick_scope(const key_tick_scope&) = delete;
  key_tick_scope& operator=(const key_tick_scope&) = delete;

 private:
  bool outer_active_;
  uint32_t outer_tick_;
};

struct key_hold {
  bool held = false;        // BTN_TL is down on an open device
  bool told = false;        // its 5 s were handed on, by the device's own repeat or the loop's
  uint32_t pressed_at = 0;  // tick of its press
};

// The BTN_TL hold. Closing, reopening or draining the slots ends it: a key
// held on a device that is gone, or while a game had the keys, counts as
// released.
extern key_hold tl_hold;

// Follows one record taken at `tick`.
void follow_key_hold(const key_event& ev, uint32_t tick);
// Milliseconds until a pending hold has lasted more than kPreviewHoldMs at
// `now` (0 once it has), or nothing when no hold is pending.
std::optional<uint32_t> hold_ms_left(uint32_t now);
