/*
 * Builds uevent datagrams in the kernel's text layout and sends them on a netlink uevent socket.
 * message lays out the header and the fields. The sender opens its socket on construction and
 * sends each message as one datagram.
 */
#include "uevent_bus.h"

#include <linux/netlink.h>
#include <sys/socket.h>

namespace zr::uevent {

std::string message(std::string_view action, std::string_view devpath, std::string_view subsystem,
                    unsigned seqnum) {
  std::string m;
  // Each field is its name and value joined, then a zero byte. field(devpath, "") supplies the
  // zero byte that ends the "ACTION@DEVPATH" header.
  auto field = [&m](std::string_view a, std::string_view b) {
    m.append(a).append(b);
    m.push_back('\0');
  };
  m.append(action).append("@");
  field(devpath, "");
  field("ACTION=", action);
  field("DEVPATH=", devpath);
  field("SUBSYSTEM=", subsystem);
  field("SEQNUM=", std::to_string(seqnum));
  return m;
}

std::string input_message(std::string_view action, int n, unsigned seqnum) {
  // Slot n is event n of input n+4, so n = 2 gives a path ending in input6/event2.
  const std::string path = "/devices/platform/gpio-keys/input/input" + std::to_string(n + 4) +
                           "/event" + std::to_string(n);
  return message(action, path, "input", seqnum);
}

std::string card_message(std::string_view action, unsigned seqnum) {
  return message(action, "/devices/platform/mmc0/mmc_host/mmc0/mmc0:0001/block/mmcblk0", "block",
                 seqnum);
}

sender::sender()
    : fd_(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_KOBJECT_UEVENT)) {}

bool sender::send(std::string_view msg) const {
  sockaddr_nl to{};
  to.nl_family = AF_NETLINK;
  to.nl_groups = 1;
  return ::sendto(fd_.get(), msg.data(), msg.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                  sizeof to) == static_cast<ssize_t>(msg.size());
}

}  // namespace zr::uevent
