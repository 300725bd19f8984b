#include "input/input_devices.h"

#include <fcntl.h>
#include <linux/input.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>

#include "base/sys_path.h"

int kbd_fd[kInputSlots] = {-1, -1, -1, -1, -1, -1};
int kbdevent_id[kInputSlots];
timeval event_timeout;
uint8_t disablekey;

namespace {

std::atomic<int> pending_request{static_cast<int>(input_request::none)};

// Readable while a request waits; made once, shared by both threads.
int wake_fd() {
  static const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  return fd;
}

}  // namespace

void wake_input_wait() {
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(wake_fd(), &one, sizeof one);
}

void request_input(input_request request) {
  pending_request.store(static_cast<int>(request));
  wake_input_wait();
}

bool keyboard_apply_request() {
  uint64_t count;
  [[maybe_unused]] const ssize_t n = ::read(wake_fd(), &count, sizeof count);
  const auto request =
      static_cast<input_request>(pending_request.exchange(static_cast<int>(input_request::none)));
  if (request == input_request::none) return false;
  keyboard_reinit();
  if (request == input_request::reopen_all) keyboard_init();
  return true;
}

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
  const int wake = wake_fd();
  if (wake >= 0 && wake < FD_SETSIZE) {
    FD_SET(wake, rfds);
    maxfd = std::max(maxfd, wake);
  }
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
