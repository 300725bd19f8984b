/*
 * An eventfd counter is the wake: request_input and wake_loop add one, and consume_wake reads it
 * back to zero. The pending request is an atomic int that is overwritten by request_input and
 * swapped out by take_input_request.
 */
#include "input/loop_wake.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>

namespace {

std::atomic<int> pending_request{static_cast<int>(input_request::none)};

}  // namespace

void wake_loop() {
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(loop_wake_fd(), &one, sizeof one);
}

int loop_wake_fd() {
  // Made once, shared by both threads for the life of the process.
  static const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  return fd;
}

void consume_wake() {
  uint64_t count;
  [[maybe_unused]] const ssize_t n = ::read(loop_wake_fd(), &count, sizeof count);
}

void request_input(input_request request) {
  pending_request.store(static_cast<int>(request));
  wake_loop();
}

input_request take_input_request() {
  // Reading and clearing in one exchange means a request stored by another thread in between is
  // not lost.
  return static_cast<input_request>(pending_request.exchange(static_cast<int>(input_request::none)));
}

void settle_input_request() { pending_request.store(static_cast<int>(input_request::none)); }
