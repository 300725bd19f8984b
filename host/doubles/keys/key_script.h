// Evdev key devices on a PC: the launcher's nodes "/dev/input/event0" to
// "event5" under a staging root, made as named pipes whose write ends this
// side holds, and the kernel's records written into them: key presses,
// releases and held keys with their autorepeat, each followed by its
// synchronisation record.
//
// The write ends are opened read-write, so neither side's open blocks and the
// reader sees end of file only when the device is removed. A node appears
// only once its write end is held (it is made under another name and renamed
// into place) and goes before its write end is closed: a reader's blocking
// open never finds a node nobody writes to.
#pragma once

#include <time.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/unique_fd.h"

namespace zr::keys {

inline constexpr int kSlots = 6;
// The kernel's usual autorepeat: the first repeat 250 ms after the press,
// then one every 33 ms.
inline constexpr int kRepeatDelayMs = 250;
inline constexpr int kRepeatPeriodMs = 33;

// One key record of a hold, `at_ms` after the press.
struct hold_step {
  int at_ms;
  int32_t value;  // 1 press, 2 autorepeat, 0 release
};

// The records of a key held for `ms` (negative counts as 0): the press at 0,
// a repeat at every 250 + 33·k ms up to and including `ms`, the release at `ms`.
std::vector<hold_step> hold_steps(int ms);

class key_devices {
 public:
  // Nodes go in `root` + "/dev/input". Nothing is made yet.
  explicit key_devices(std::string root);
  // Removes every device still held.
  ~key_devices();
  key_devices(const key_devices&) = delete;
  key_devices& operator=(const key_devices&) = delete;

  std::string node_path(int slot) const;
  bool present(int slot) const;

  // Makes the slot's node (and its folder when missing) and holds its write
  // end. A named pipe already at the path is taken over as it is; anything
  // else there is refused. True when the slot is held afterwards (also when
  // it already was).
  bool add(int slot);
  // Every slot, as add.
  bool add_all();
  // Unlinks the node, then closes the write end: a reader that has it open
  // reads what is left, then end of file. False when the slot was not held.
  bool remove(int slot);

  // One record and its synchronisation record, stamped now, in one write.
  bool write_key(int slot, uint16_t code, int32_t value);
  bool press(int slot, uint16_t code) { return write_key(slot, code, 1); }
  bool release(int slot, uint16_t code) { return write_key(slot, code, 0); }
  bool tap(int slot, uint16_t code) { return press(slot, code) && release(slot, code); }
  // A hold of `ms` written at once, for readers on a clock of their own: the
  // stamps are now plus each step's time, as if the hold had been real.
  bool hold_at_once(int slot, uint16_t code, int ms);
  // A hold of `ms` paced in real time: each record is written at its step's
  // time after the press (later when the writer falls behind, never fewer).
  bool hold_paced(int slot, uint16_t code, int ms);

  // A key record of `type` with its synchronisation record, both stamped
  // `stamp`, in one write (atomic on a pipe). Blocks while the pipe is full.
  bool write_frame(int slot, uint16_t type, uint16_t code, int32_t value, const timespec& stamp);

  // As evdev delivers: a record goes only to readers that have the node open
  // when it is written. With this on, a record written while no other
  // descriptor holds the node (looked up in /proc) is dropped, and so is
  // whatever an earlier reader left unread; the write still succeeds, as a
  // key pressed with nobody listening does. Off (the default), the pipe keeps
  // records for a reader that opens later.
  void deliver_as_kernel(bool on) { as_kernel_ = on; }
  // True when a descriptor other than this side's write end holds the node.
  bool has_reader(int slot) const;

 private:
  std::string dir_;
  std::array<unique_fd, kSlots> writers_;
  bool as_kernel_ = false;
};

// The clock the stamps are taken from: the kernel stamps with the real-time
// clock unless a reader asks for another.
timespec stamp_now();

// A key as scripts give it: a code from 0 to KEY_MAX ("308"), or the name of
// one of the system keys ("BTN_WEST"). False for anything else.
bool parse_key(std::string_view word, uint16_t* code);

// The script form of the command-line tool, one command a line, '#' starting
// a comment, KEY as parse_key reads it:
//   press KEY | release KEY | tap KEY | hold KEY MS | wait MS
//   dev SLOT (later records go to that slot; 0 at first) | remove SLOT |
//   add SLOT | end
enum class script_pace {
  real_time,  // holds and waits take their time
  at_once,    // holds are written at once, waits are skipped
};

struct script_state {
  int slot = 0;
  int line = 0;  // lines run so far
  bool ended = false;
  std::string error;  // "line N: ..." after a failed line
};

// Runs one line; false on a bad or failed line (`state.error` says why).
// After `end`, state.ended is set and later lines are refused.
bool run_script_line(key_devices& devices, std::string_view line, script_state& state,
                     script_pace pace);
// Runs each line of `text` until one fails or `end`; false on a failure.
bool run_script(key_devices& devices, std::string_view text, script_state& state, script_pace pace);

}  // namespace zr::keys
