// Received uevent messages of any bytes, one after another, through the
// hot-plug monitor's handler, each in a 512-byte receive buffer as recvmsg
// leaves it. After every message the card's counted news and the request
// to the launcher thread are checked against what the message's header says.
//
// Input: records of a 2-byte length word and then the message's bytes.
// The word is what recvmsg returned (0xFFFF stands for a failed receive;
// lengths past 512 are ones the handler must refuse); the bytes in the
// buffer are the record's, at most 512, the rest zero.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "core/card_news.h"
#include "core/hotplug_monitor.h"
#include "input/input_devices.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

constexpr std::size_t kBuffer = 512;

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "fuzz_uevent: %s\n", what);
    std::abort();
  }
}

bool has(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // No input nodes under the staged root: a reopen finds none, quickly.
  zr::fuzz::root();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  keyboard_apply_request();
  card_news want = read_card_news();
  // Exactly the receive buffer: a read past it is an overflow.
  const std::unique_ptr<char[]> buf(new char[kBuffer]);
  std::size_t at = 0;
  while (at + 2 <= size) {
    const unsigned word = data[at] | (data[at + 1] << 8);
    at += 2;
    const ssize_t len = word == 0xFFFF ? -1 : static_cast<ssize_t>(word);
    const std::size_t take = std::min<std::size_t>({kBuffer, size - at, len < 0 ? std::size_t{0} : std::size_t(len)});
    std::memset(buf.get(), 0, kBuffer);
    std::memcpy(buf.get(), data + at, take);
    at += take;

    handle_uevent(buf.get(), len);

    // What the handler must have made of it.
    bool asked = false;
    if (len >= 32 && len <= static_cast<ssize_t>(kBuffer)) {
      const std::string_view text(buf.get(), ::strnlen(buf.get(), static_cast<std::size_t>(len)));
      if (has(text, "event")) {
        asked = has(text, "remove") || has(text, "add");
      } else if (has(text, "mmcblk")) {
        if (has(text, "remove")) {
          ++want.removed;
          want.present = false;
        } else if (has(text, "add")) {
          ++want.inserted;
          want.present = true;
        }
      }
    }
    const card_news got = read_card_news();
    check(got.inserted == want.inserted && got.removed == want.removed && got.present == want.present,
          "the card's news counts each card message, and only those");
    check(keyboard_apply_request() == asked, "the input devices are asked for by input messages only");
    for (const int fd : kbd_fd) check(fd < 0, "no input node is staged, so none is open");
  }
  return 0;
}
