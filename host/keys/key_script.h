// Key presses on a PC, as the launcher reads them from evdev nodes: under a
// staged root "/dev/input/event0" ... are named pipes whose write ends this
// holds open, and every record is the kernel's input_event followed by a
// synchronisation record.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace zr::keys {

// The kernel's usual autorepeat: the first repeat after 250 ms, then one
// every 33 ms while the key is held.
inline constexpr int kRepeatDelayMs = 250;
inline constexpr int kRepeatPeriodMs = 33;

class key_nodes {
 public:
  // Makes `count` nodes under `root` + "/dev/input" (those missing) and opens
  // their write ends, so the launcher's blocking open returns at once.
  explicit key_nodes(std::string root, int count = 6);
  ~key_nodes();
  key_nodes(const key_nodes&) = delete;
  key_nodes& operator=(const key_nodes&) = delete;

  // False when a node could not be made or opened.
  bool ok() const { return ok_; }

  // One record and its synchronisation record into device `dev`.
  bool key(int dev, uint16_t code, int32_t value);
  bool press(int dev, uint16_t code) { return key(dev, code, 1); }
  bool release(int dev, uint16_t code) { return key(dev, code, 0); }
  // Press, the autorepeats a hold of `ms` gives, release. Paced: in real
  // time; otherwise all at once, for a reader whose clock is faked.
  bool hold(int dev, uint16_t code, int ms, bool paced);
  // The device goes: its write end closes and its node is removed, so the
  // reader sees the end of the file. And comes back.
  bool remove(int dev);
  bool add(int dev);

  std::string node(int dev) const;

 private:
  bool write_record(int dev, uint16_t type, uint16_t code, int32_t value);

  std::string root_;
  std::vector<int> writers_;
  bool ok_ = true;
};

// Runs a script, one command a line ('#' starts a comment):
//   dev N            later keys go to event N (0 at first)
//   press C | release C | tap C     key code C (tap: press, then release)
//   hold C MS        press, autorepeat for MS milliseconds in real time, release
//   wait MS          pause
//   remove N | add N device N goes away or comes back
//   end              stop reading
// False, with `error` naming the line, on a line it cannot carry out.
bool run_script(key_nodes& nodes, std::istream& script, std::string* error);

}  // namespace zr::keys
