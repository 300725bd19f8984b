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

int keyboard_open(int, const char* path) { return ::open(path, O_RDONLY | O_NOCTTY | O_CLOEXEC); }

void keyboard_init() {
  for (int i = 0; i < kInputSlots; ++i) {
    char node[32];
    std::snprintf(node, sizeof node, "/dev/input/event%d", i);
    kbd_fd[i] = keyboard_open(i, zr::sys_path(node).c_str());
  }
}

void keyboard_reinit() {
  for (int& fd : kbd_fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

void keyboard_discard_pending() {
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

int keyboard_wait_event(int, int maxfd, fd_set* rfds, fd_set* wfds, fd_set* efds,
                        const timeval* tv) {
  fd_set local;
  if (!rfds) {
    FD_ZERO(&local);
    rfds = &local;
  }
  for (int fd : kbd_fd) {
    if (fd < 0 || fd >= FD_SETSIZE) continue;
    FD_SET(fd, rfds);
    maxfd = std::max(maxfd, fd);
  }
  timeval wait{};
  if (tv) wait = *tv;
  if (::select(maxfd + 1, rfds, wfds, efds, tv ? &wait : nullptr) <= 0) return -1;
  for (int i = 0; i < kInputSlots; ++i) {
    kbdevent_id[i] = 0;
    const int fd = kbd_fd[i];
    if (fd >= 0 && fd < FD_SETSIZE && FD_ISSET(fd, rfds)) {
      FD_CLR(fd, rfds);
      kbdevent_id[i] = 1;
    }
  }
  return 0;
}

int event_reads(int slot, key_event* ev) {
  ev->code = 0;
  input_event rec{};
  ssize_t n;
  do {
    n = ::read(kbd_fd[slot], &rec, sizeof rec);
  } while (n < 0 && errno == EINTR);
  if (n == 0 || (n < 0 && errno == ENODEV)) {
    ::close(kbd_fd[slot]);
    kbd_fd[slot] = -1;
  }
  if (n != static_cast<ssize_t>(sizeof rec)) return -1;
  ev->code = rec.code;
  ev->value = rec.value;
  ev->type = rec.type;
  return 0;
}
