// Kernel uevents on a PC: messages in the kernel's own format, sent to the
// multicast group the kernel uses. Inside a private network namespace
// (`unshare -n`, or unshare(CLONE_NEWNET)) the bus is a test's own.
#pragma once

#include <string>
#include <string_view>

#include "base/unique_fd.h"

namespace zr::uevent {

// "ACTION@DEVPATH", a zero byte, then ACTION=, DEVPATH=, SUBSYSTEM= and
// SEQNUM=, each ended by a zero byte.
std::string message(std::string_view action, std::string_view devpath, std::string_view subsystem,
                    unsigned seqnum = 1);
// An evdev node of an input device ("add"/"remove"): event<n> of input<n+4>.
std::string input_message(std::string_view action, int n, unsigned seqnum = 1);
// The SD card's block device ("add"/"remove").
std::string card_message(std::string_view action, unsigned seqnum = 1);

class sender {
 public:
  sender();  // opens the socket; ok() tells whether it did
  bool ok() const { return fd_.get() >= 0; }
  // One datagram to group 1, whole. False when the socket refused it.
  bool send(std::string_view msg) const;

 private:
  unique_fd fd_;
};

}  // namespace zr::uevent
