/*
 * Keeps one open input event device per slot, opened from /dev/input/eventN under the console
 * root, and waits on them with select together with the loop's wake descriptor. A wait marks the
 * readable slots in kbdevent_id, and event_reads then takes one event at a time from a marked
 * slot. Opening, closing, draining and a device going away all bump the per-slot change counters,
 * so a caller holding an older count can tell that the slot may now be another device.
 */
#include "input/input_devices.h"

#include <fcntl.h>
#include <linux/input.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "base/sys_path.h"

int kbd_fd[kInputSlots] = {-1, -1, -1, -1, -1, -1};
int kbdevent_id[kInputSlots];
timeval event_timeout;
uint8_t disablekey;

namespace {

// Counts per slot; only ever incremented, so it wraps rather than resets.
uint32_t changes[kInputSlots];

// The slots changed: what the last wait found readable no longer holds, and
// a key held on them is released as far as the launcher knows.
void forget_readiness() {
  for (int& flag : kbdevent_id) flag = 0;
  for (uint32_t& n : changes) ++n;
}

}  // namespace

// A slot outside the range reads as 0.
uint32_t slot_changes(int slot) { return slot >= 0 && slot < kInputSlots ? changes[slot] : 0; }

// True when a request was carried out: every slot is closed first, and reopened only for
// reopen_all.
bool keyboard_apply_request() {
  consume_wake();
  const input_request request = take_input_request();
  if (request == input_request::none) return false;
  keyboard_reinit();
  if (request == input_request::reopen_all) keyboard_init();
  return true;
}

int keyboard_open(int, const char* path) { return ::open(path, O_RDONLY | O_NOCTTY | O_CLOEXEC); }

// Slot i gets event node i; a node that fails to open leaves -1 there.
void keyboard_init() {
  settle_input_request();
  forget_readiness();
  for (int i = 0; i < kInputSlots; ++i) {
    char node[32];
    std::snprintf(node, sizeof node, "/dev/input/event%d", i);
    kbd_fd[i] = keyboard_open(i, zr::sys_path(node).c_str());
  }
}

void keyboard_reinit() {
  forget_readiness();
  for (int& fd : kbd_fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

// Reads in batches of 16 events while poll reports input; any other result ends that slot.
void keyboard_discard_pending() {
  forget_readiness();
  for (int& fd : kbd_fd) {
    if (fd < 0) continue;
    input_event drop[16];
    pollfd p{fd, POLLIN, 0};
    while (::poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
      const ssize_t n = ::read(fd, drop, sizeof drop);
      if (n > 0) continue;
      if (n < 0 && errno == EINTR) continue;
      // End of file or a device that is gone: nothing more will come.
      ::close(fd);
      fd = -1;
      break;
    }
  }
}

// Returns -1 on timeout, error or a wake, else 0; found descriptors are cleared from rfds, leaving
// the caller's own bits.
int keyboard_wait_event(int, int maxfd, fd_set* rfds, fd_set* wfds, fd_set* efds,
                        const timeval* tv) {
  fd_set local;
  if (!rfds) {
    FD_ZERO(&local);
    rfds = &local;
  }
  for (int fd : kbd_fd) {
    // Descriptors past FD_SETSIZE cannot go in an fd_set and are not waited on.
    if (fd < 0 || fd >= FD_SETSIZE) continue;
    FD_SET(fd, rfds);
    maxfd = std::max(maxfd, fd);
  }
  const int wake = loop_wake_fd();
  if (wake >= 0 && wake < FD_SETSIZE) {
    FD_SET(wake, rfds);
    maxfd = std::max(maxfd, wake);
  }
  // A copy, since select may rewrite the timeout it is given.
  timeval wait{};
  if (tv) wait = *tv;
  if (::select(maxfd + 1, rfds, wfds, efds, tv ? &wait : nullptr) <= 0) return -1;
  const bool woken = wake >= 0 && wake < FD_SETSIZE && FD_ISSET(wake, rfds);
  if (woken) FD_CLR(wake, rfds);
  for (int i = 0; i < kInputSlots; ++i) {
    kbdevent_id[i] = 0;
    const int fd = kbd_fd[i];
    if (fd >= 0 && fd < FD_SETSIZE && FD_ISSET(fd, rfds)) {
      FD_CLR(fd, rfds);
      // Slots are read only after a request is carried out: they may be others then.
      kbdevent_id[i] = woken ? 0 : 1;
    }
  }
  return woken ? -1 : 0;
}

// Never blocks: poll with no wait first, and -1 for a short read or none; code is zeroed so a
// failed call leaves it 0.
int event_reads(int slot, key_event* ev) {
  ev->code = 0;
  input_event rec{};
  const int fd = kbd_fd[slot];
  if (fd < 0) return -1;
  pollfd ready{fd, POLLIN, 0};
  if (::poll(&ready, 1, 0) <= 0) return -1;
  ssize_t n;
  do {
    n = ::read(fd, &rec, sizeof rec);
  } while (n < 0 && errno == EINTR);
  // End of file or a vanished device closes the slot and counts it as changed.
  if (n == 0 || (n < 0 && errno == ENODEV)) {
    ::close(fd);
    kbd_fd[slot] = -1;
    ++changes[slot];
  }
  if (n != static_cast<ssize_t>(sizeof rec)) return -1;
  ev->code = rec.code;
  ev->value = rec.value;
  ev->type = rec.type;
  return 0;
}
