// Time as the key handlers see it: one reading of the clock per event, and
// the BTN_TL hold of each pad, measured from its press.
//
// A hold that leaves a preview is judged once, here: the loop follows every
// record into the hold of the pad it came from, hands a hold that has passed
// 5 s on to the receiver when the pad says nothing (a device without
// autorepeat is silent between press and release), and the receiver (the
// menu, the browser's preview) asks the pad's hold how long it has lasted at
// the event's reading. Whatever ends a hold (its release, the pads closed,
// reopened or drained) ends it for both, on pads with and without autorepeat.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "input/input_devices.h"

// While alive, the event being handled was taken from `slot` at `tick` (the
// loop reads the clock once per event): the loop holds one for each event it
// routes, and a receiver's question about the hold is answered at that tick.
class key_tick_scope {
 public:
  key_tick_scope(uint32_t tick, int slot);
  ~key_tick_scope();
  key_tick_scope(const key_tick_scope&) = delete;
  key_tick_scope& operator=(const key_tick_scope&) = delete;

 private:
  bool outer_active_;
  uint32_t outer_tick_;
  int outer_slot_;
};

struct key_hold {
  bool held = false;        // BTN_TL is down on this pad
  bool told = false;        // its 5 s were handed on, by the pad's own repeat or the loop's
  uint32_t pressed_at = 0;  // tick of its press
};

// The BTN_TL hold of each input slot's pad. Closing, reopening or draining
// the slots ends them all: a key held on a device that is gone, or while a
// game had the keys, counts as released.
extern std::array<key_hold, kInputSlots> tl_holds;

// Follows one record of `slot` taken at `tick`.
void follow_key_hold(int slot, const key_event& ev, uint32_t tick);
// Ends every hold.
void end_key_holds();
// Milliseconds until the first pending hold has lasted more than
// kPreviewHoldMs at `now` (0 once one has), or nothing when none is pending.
std::optional<uint32_t> hold_ms_left(uint32_t now);
// The slot whose pending hold has lasted more than kPreviewHoldMs at `now`,
// or -1.
int hold_due(uint32_t now);
// For the receiver of a BTN_TL record: whether the hold of the pad it came
// from has lasted more than kPreviewHoldMs at the event's tick. A hold that
// ended, or an event not taken from a pad, has not.
bool key_held_past_preview();
