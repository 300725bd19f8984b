// The keys launcher mode uses: the kernel's evdev codes under the kernel's
// own names. Pages, the loop and the host tools (fuzz harnesses, the VM
// driver, the simulator) take their key lists from here.
#pragma once

#include <linux/input-event-codes.h>

#include <array>
#include <cstdint>
#include <string_view>

namespace zr {

struct key_name {
  uint16_t code;
  std::string_view name;
};

// Every key some handler of launcher mode looks at, in code order.
inline constexpr std::array<key_name, 15> kSystemKeys = {{
    {KEY_A, "KEY_A"},
    {KEY_B, "KEY_B"},
    {KEY_UP, "KEY_UP"},
    {KEY_LEFT, "KEY_LEFT"},
    {KEY_RIGHT, "KEY_RIGHT"},
    {KEY_DOWN, "KEY_DOWN"},
    {BTN_SOUTH, "BTN_SOUTH"},
    {BTN_NORTH, "BTN_NORTH"},
    {BTN_WEST, "BTN_WEST"},
    {BTN_TL, "BTN_TL"},
    {BTN_TR, "BTN_TR"},
    {BTN_TL2, "BTN_TL2"},
    {BTN_TR2, "BTN_TR2"},
    {BTN_SELECT, "BTN_SELECT"},
    {BTN_START, "BTN_START"},
}};

// A BTN_TL held longer than this (ms, from its press) leaves a preview: the
// menu's, the browser's, and the loop's own measure for devices that do not
// repeat keys all go by it.
inline constexpr uint32_t kPreviewHoldMs = 5000;

// The code of a key named as above ("BTN_WEST"), or 0 for a name not listed.
constexpr uint16_t key_code(std::string_view name) {
  for (const key_name& k : kSystemKeys)
    if (k.name == name) return k.code;
  return 0;
}

}  // namespace zr
