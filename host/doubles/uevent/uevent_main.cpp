// zr_uevent: sends kernel-format uevents to group 1 of this network namespace.
//   zr_uevent card add|remove
//   zr_uevent input add|remove N
//   zr_uevent raw ACTION DEVPATH SUBSYSTEM
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "uevent_bus.h"

int main(int argc, char** argv) {
  const std::string_view kind = argc > 1 ? argv[1] : "";
  std::string msg;
  if (kind == "card" && argc == 3) {
    msg = zr::uevent::card_message(argv[2]);
  } else if (kind == "input" && argc == 4) {
    msg = zr::uevent::input_message(argv[2], std::atoi(argv[3]));
  } else if (kind == "raw" && argc == 5) {
    msg = zr::uevent::message(argv[2], argv[3], argv[4]);
  } else {
    std::fputs("usage: zr_uevent card add|remove | input add|remove N | raw ACTION DEVPATH SUBSYSTEM\n",
               stderr);
    return 2;
  }
  const zr::uevent::sender bus;
  if (!bus.ok() || !bus.send(msg)) {
    std::perror("zr_uevent: netlink");
    return 1;
  }
  return 0;
}
