// The BTN_TL hold that leaves a preview (the menu's, the browser's), judged
// once, by the loop, for the pad it is pressed on.
//
// The loop follows every key record into the hold of the pad it came from.
// BTN_TL's repeat reaches a receiver only once its hold has lasted more than
// kPreviewHoldMs: then it means "held long enough", and a receiver with a
// preview leaves it. A device without autorepeat is silent between press
// and release, so the loop hands such a hold on itself when its time comes.
// A hold ends with its release and with any change of its pad's slot (closed,
// reopened, drained): a key held on a device that is gone, or while a game
// had the keys, counts as released, on pads with and without autorepeat.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "input/input_devices.h"

struct key_hold {
  bool held = false;        // BTN_TL is down on this pad
  bool told = false;        // its time was handed on, by the pad's own repeat or the loop's
  uint32_t pressed_at = 0;  // tick of its press
  uint32_t slot_change = 0; // the slot's change count at the press
};

// The hold of each input slot's pad.
using key_holds = std::array<key_hold, kInputSlots>;

// Follows one record of `slot` taken at `tick`. False for the one record a
// receiver must not get: a BTN_TL repeat before its hold has lasted
// kPreviewHoldMs (or of a hold that has ended).
bool follow_key_hold(key_holds& holds, int slot, const key_event& ev, uint32_t tick);
// Milliseconds until the first pending hold has lasted more than
// kPreviewHoldMs at `now` (0 once one has), or nothing when none is pending.
std::optional<uint32_t> hold_ms_left(const key_holds& holds, uint32_t now);
// The slot whose pending hold has lasted more than kPreviewHoldMs at `now`,
// or -1.
int hold_due(const key_holds& holds, uint32_t now);
// Whether the hold of `slot` is down: pressed, not released, and its pad's
// slot unchanged since.
bool hold_down(const key_holds& holds, int slot);
