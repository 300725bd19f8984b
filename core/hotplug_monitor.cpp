/*
 * Listens to the kernel's uevent messages on a netlink socket and sorts each by the words in its
 * header. Messages naming "event" ask the launcher thread to close or reopen its input devices.
 * Messages naming "mmcblk" are posted as card changes. open_uevent_socket binds the socket, and
 * input_monitor_thread takes over its descriptor and loops on recvmsg for ever. Each result goes
 * to handle_uevent, which drops failed receives and lengths under 32 or over 512 bytes.
 */
#include "core/hotplug_monitor.h"

#include <linux/netlink.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string_view>

#include "base/sys_path.h"
#include "base/unique_fd.h"
#include "core/card_news.h"
#include "input/loop_wake.h"

namespace {

constexpr std::size_t kBufferBytes = 512;
constexpr ssize_t kShortest = 32;

bool has(std::string_view text, std::string_view word) {
  return text.find(word) != std::string_view::npos;
}

}  // namespace

void handle_uevent(const char* buf, ssize_t len) {
  if (len < 0) {
    std::puts("receive errno");
    return;
  }
  if (len < kShortest || len > static_cast<ssize_t>(kBufferBytes)) {
    std::fputs("invalid message", stdout);
    return;
  }
  // The header: up to the first zero byte, never past what was received.
  const std::string_view text(buf, ::strnlen(buf, static_cast<std::size_t>(len)));
  // Both are handed to the launcher thread, which acts on them between waits.
  if (has(text, "event")) {
    // An "event" message naming neither remove nor add is ignored.
    if (has(text, "remove")) {
      std::puts("remove------");
      request_input(input_request::close_all);
    } else if (has(text, "add")) {
      std::puts("add-----");
      request_input(input_request::reopen_all);
    }
  } else if (has(text, "mmcblk")) {
    if (has(text, "remove")) {
      post_card_change(false);
    } else if (has(text, "add")) {
      post_card_change(true);
    }
  }
}

zr::unique_fd open_uevent_socket() {
  zr::unique_fd sock(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_KOBJECT_UEVENT));
  if (!sock.valid()) {
    std::puts("socket creating failed");
    return sock;
  }
  sockaddr_nl addr{};
  addr.nl_family = AF_NETLINK;
  // A port id of 0 lets the kernel assign one to this socket.
  addr.nl_pid = 0;
  addr.nl_groups = 15;
  if (::bind(sock.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0) {
    std::puts("bind error");
    sock.reset();
  }
  return sock;
}

void input_monitor_thread(void* socket) {
  // The thread owns the descriptor from here, so the caller must release its own owner and not
  // close it.
  const zr::unique_fd sock(*static_cast<int*>(socket));
  ::prctl(PR_SET_NAME, "input_monitor", 0, 0, 0);
  sockaddr_nl addr{};
  char buf[kBufferBytes];
  iovec iov{buf, sizeof buf};
  msghdr msg{};
  msg.msg_name = &addr;
  msg.msg_namelen = sizeof addr;
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  std::puts("input_monitor----");
  for (;;) {
    // Cleared on every pass so the header never shows a previous, longer message's bytes.
    std::memset(buf, 0, sizeof buf);
    // recvmsg may shorten msg_namelen, so it is reset before each call.
    msg.msg_namelen = sizeof addr;
    handle_uevent(buf, ::recvmsg(sock.get(), &msg, 0));
  }
}

bool sdcard_check() {
  std::FILE* f = std::fopen(zr::sys_path("/dev/mmcblk0").c_str(), "re");
  if (!f) return false;
  std::fclose(f);
  return true;
}

// 1 or 0 as an int, not a bool.
int sdcard_file_check() {
  return ::access(zr::sys_path("/sdcard/game/QVZ75_test.txt").c_str(), F_OK) == 0 ? 1 : 0;
}
