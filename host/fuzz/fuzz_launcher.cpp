// The launcher with its real pages, in this process: key events of any
// code, value and type on the six input slots (FIFOs under the staged root,
// as the devices are), SD card and input device uevents through the
// monitor's handler, and the clock moving, each followed by turns of the
// launcher loop. After every turn:
//   - the selected game lies in the selected row;
//   - a page is current exactly when it is installed (launcher.pagemode_init);
//   - the screen shows what the key receiver draws: the menu or a preview,
//     the prompt over the menu, or the current page;
//   - a start script ran only on the release of confirm on the preview page,
//     for the selected game; the emulator only for a press of A in the browser.
//
// Input: a start-up byte (bit 0 a card in the slot, bit 1 its factory
// marker), then steps. A step byte of 0xC0 or more is an event of the slot
// or the clock (card in or out, an input device added or removed, 6 s
// passing, a turn with no event); otherwise it names the slot (byte % 6) of
// a key event whose code and value/type/time bytes follow. 64 steps at most.
#include <fcntl.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/sys_path.h"
#include "core/hotplug_monitor.h"
#include "core/launcher_loop.h"
#include "core/launcher_state.h"
#include "core/menu.h"
#include "core/renderer.h"
#include "core/sd_prompt.h"
#include "drm_double.h"
#include "host/fuzz/fuzz_input.h"
#include "host/fuzz/fuzz_shell.h"
#include "host/png_write/png_write.h"
#include "host/uevent/uevent_bus.h"
#include "image/processdisp.h"
#include "input/input_devices.h"
#include "pages/browser.h"
#include "pages/browser_files.h"
#include "pages/browser_run.h"
#include "pages/page.h"
#include "text/textdraw.h"

namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 640;
constexpr int kHeight = 480;

uint32_t now = 1000;
// The harness's end of each slot's FIFO, open for reading and writing so
// that the launcher's opens never wait for a writer.
int fifo[kInputSlots];

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "fuzz_launcher: %s\n", what);
    std::abort();
  }
}

uint32_t rgb(uint8_t r, uint8_t g, uint8_t b) { return 0xFF000000u | (uint32_t{r} << 16) | (uint32_t{g} << 8) | b; }
uint32_t ground() { return rgb(10, 20, 30); }
uint32_t icon(int n) { return rgb(static_cast<uint8_t>(100 + n), 200, 50); }
uint32_t preview(int n) { return rgb(static_cast<uint8_t>(150 + n), 60, 90); }
uint32_t local_bg() { return rgb(40, 41, 42); }
uint32_t card_bg() { return rgb(50, 51, 52); }
uint32_t local_prev() { return rgb(60, 61, 62); }
uint32_t vantorel_prev() { return rgb(70, 71, 72); }
constexpr uint32_t kBlack = 0xFF000000u;

void solid(const std::string& path, int w, int h, uint32_t colour) {
  std::vector<unsigned char> rows(std::size_t(w) * h * 3);
  for (std::size_t i = 0; i < rows.size(); i += 3) {
    rows[i] = static_cast<unsigned char>(colour >> 16);
    rows[i + 1] = static_cast<unsigned char>(colour >> 8);
    rows[i + 2] = static_cast<unsigned char>(colour);
  }
  zr::pngwrite::PngPicture pic;
  pic.width = static_cast<uint32_t>(w);
  pic.height = static_cast<uint32_t>(h);
  pic.color_type = 2;
  pic.rows = rows.data();
  pic.stride = std::size_t(w) * 3;
  fs::create_directories(fs::path(path).parent_path());
  check(zr::pngwrite::write_png_file(path, pic), "staging a picture");
}

void touch(const std::string& path) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path).put('x');
}

uint32_t pixel(int x, int y) {
  if (!g_fb.buffer || x >= g_fb.width || y >= g_fb.height) return 0;
  return g_fb.buffer[std::size_t(y) * g_fb.width + x] | 0xFF000000u;
}

// The screen the receiver draws, by what stands at a few pixels.
void check_screen() {
  const uint32_t corner = pixel(4, 4);
  switch (current_receiver()) {
    case key_receiver::menu:
      check(corner == icon(launcher.curindex), "the menu's receiver shows the menu");
      break;
    case key_receiver::preview:
      check(corner == preview(launcher.curindex), "the preview's receiver shows the preview of its game");
      break;
    case key_receiver::prompt:
      check(corner == icon(launcher.curindex) && pixel((kWidth - 640) / 2 + 5, (kHeight - 220) / 2 + 1) == 0xFFFFFFFFu,
            "the prompt's receiver shows the prompt over the menu");
      break;
    case key_receiver::page:
      if (launcher.pagemode == &browser_page) {
        const uint32_t want = !local_games               ? card_bg()
                              : !local_games_isSecondpage ? local_bg()
                              : local_game_vantorel       ? vantorel_prev()
                                                          : local_prev();
        check(corner == want, "the browser's receiver shows the browser");
      } else {
        check(corner == kBlack, "a test page's receiver shows the test page");
      }
      break;
    case key_receiver::nobody:
      break;
  }
}

void check_state() {
  check((launcher.line_sel == 0 || launcher.line_sel == 1) && launcher.index >= 5 * launcher.line_sel &&
            launcher.index < 5 * launcher.line_sel + 5,
        "the selected game lies in the selected row");
  check((launcher.pagemode != nullptr) == launcher.pagemode_init, "a page is current exactly when installed");
  check(disablekey == 0, "keys are taken again after a turn");
}

struct before {
  key_receiver receiver;
  bool second_page, p2;
  int32_t index;
  const page* current;
};

// The commands one turn ran, against the event it routed (none when `ev` is null).
void check_commands(const before& b, const input_event* ev) {
  const std::string scripts = zr::sys_path("/data/start");
  const std::string front = zr::sys_path("/usr/bin/retroarch");
  for (const std::string& cmd : zr::fuzz::shell_commands()) {
    if (cmd.rfind(scripts, 0) == 0) {
      check(ev && ev->value == 0 && (ev->code == BTN_WEST || ev->code == BTN_TR) && ev->type != 0,
            "a game starts only on a confirm release");
      check(b.receiver == key_receiver::preview && b.second_page && !b.p2,
            "a game starts only from its preview page after confirm was pressed there");
      const std::string number = cmd.substr(cmd.rfind(' ') + 1);
      check(number == std::to_string(b.index), "the selected game is the one started");
    } else if (cmd.rfind(front, 0) == 0) {
      check(ev && ev->value == 1 && ev->code == KEY_A && b.receiver == key_receiver::page &&
                b.current == &browser_page,
            "the emulator starts only on A in the browser");
    }
  }
}

bool pending(int slot) {
  int n = 0;
  return ::ioctl(fifo[slot], FIONREAD, &n) == 0 && n > 0;
}

void drain() {
  input_event drop[8];
  for (int fd : fifo)
    while (::read(fd, drop, sizeof drop) > 0) {
    }
}

before snapshot() {
  return {current_receiver(), launcher.isSecondpage, launcher.p2_status, launcher.index, launcher.pagemode};
}

void turn(const input_event* ev, int slot) {
  const before b = snapshot();
  zr::fuzz::shell_commands().clear();
  const bool waiting = ev && pending(slot);
  launcher_pass();
  // The record was routed in this turn when it left the FIFO in it.
  check_commands(b, waiting && !pending(slot) ? ev : nullptr);
  check_state();
  check_screen();
}

void reset() {
  if (launcher.pagemode) launcher.pagemode->deinit();
  launcher = launcher_state{};
  // Card messages of earlier inputs count as taken in.
  const card_news news = read_card_news();
  launcher.cards_inserted = news.inserted;
  launcher.cards_removed = news.removed;
  disablekey = 0;
  keyboard_apply_request();
  keyboard_reinit();
  drain();
  keyboard_init();
  now = 1000;
}

// The system's keys, and one it has no use for.
constexpr uint16_t code_of(uint8_t c) { return (c & 15) < zr::kSystemKeys.size() ? zr::kSystemKeys[c & 15].code : 0; }

}  // namespace

uint32_t GetTickCount() { return now; }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const std::string& root = zr::fuzz::root();
  const std::string images = root + "/usr/share/zirurez/res/images/";
  solid(images + "game_ground.png", kWidth, kHeight, ground());
  for (int n = 0; n < 10; ++n) {
    solid(images + "game_" + std::to_string(n) + ".png", 8, 8, icon(n));
    solid(images + "game" + std::to_string(n) + "_prev.jpg", 8, 8, preview(n));
  }
  solid(images + "local_games_bg.jpg", 8, 8, local_bg());
  solid(images + "background.png", 8, 8, card_bg());
  solid(images + "local_games_prev.jpg", 8, 8, local_prev());
  solid(images + "vantorel_prev.jpg", 8, 8, vantorel_prev());
  std::ofstream(root + "/etc/version") << "ZR-100\n2026-12-01\n1.0\nPCBA 3\nv1\nab12 x\n";
  for (const char* game : {"/sdcard/games_list/Vantorel.nes", "/sdcard/games_list/a.gb",
                           "/sdcard/games_list/more/b.nes", "/sdcard/game/Rally.nes", "/sdcard/game/x.gba"})
    touch(root + game);
  fs::create_directories(root + "/dev/input");
  for (int i = 0; i < kInputSlots; ++i) {
    const std::string node = root + "/dev/input/event" + std::to_string(i);
    check(::mkfifo(node.c_str(), 0600) == 0, "staging an input node");
    fifo[i] = ::open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    check(fifo[i] >= 0, "opening an input node");
  }
  zr::drmdouble::reset();
  zr::drmdouble::configure(zr::drmdouble::single_output({{kWidth, kHeight, 60}}));
  check(initfb() == 0, "the frame");
  init_text(getframe());
  load_menu_pictures(images);
  // Never wait: every turn looks at what is there.
  event_timeout = {0, 0};
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The double keeps every call for tests to read; an input needs none of it.
  zr::drmdouble::clear_calls();
  reset();
  std::size_t at = 0;
  auto byte = [&] { return at < size ? data[at++] : uint8_t{0}; };
  const uint8_t start = byte();
  // Start-up as the program's entry makes it.
  if (start & 1) {
    launcher.sdCardExist = true;
    if (start & 2) switch_page(&testmode_page, nullptr);
  }
  sd_card_follow(read_card_news());
  render();
  check_state();

  // A few dozen steps an input: each turn draws.
  for (int steps = 0; steps < 64 && at < size; ++steps) {
    const uint8_t step = byte();
    if (step >= 0xC0) {
      switch (step & 7) {
        case 0:
        case 1: {
          const std::string m = zr::uevent::card_message((step & 7) == 0 ? "add" : "remove");
          handle_uevent(m.c_str(), static_cast<ssize_t>(m.size()));
          break;
        }
        case 2:
        case 3: {
          const std::string m = zr::uevent::input_message((step & 7) == 2 ? "add" : "remove", step % 6);
          handle_uevent(m.c_str(), static_cast<ssize_t>(m.size()));
          break;
        }
        case 4:
          now += 6000;
          break;
        default:
          break;
      }
      turn(nullptr, 0);
      continue;
    }
    const int slot = step % kInputSlots;
    const uint8_t c = byte();
    const uint8_t v = byte();
    input_event ev{};
    ev.code = c & 0x80 ? static_cast<uint16_t>(c & 0x7F) : code_of(c);
    ev.value = (v & 3) == 3 ? 1 : v & 3;
    static const uint16_t kTypes[4] = {EV_KEY, EV_KEY, EV_SYN, EV_MSC};
    ev.type = kTypes[(v >> 2) & 3];
    now += (v >> 4) * 500u;
    if (::write(fifo[slot], &ev, sizeof ev) != static_cast<ssize_t>(sizeof ev)) continue;
    // One event: a turn reads at most one record of a slot.
    for (int k = 0; k < 2; ++k) turn(&ev, slot);
    // What a closed slot never read goes.
    drain();
  }
  return 0;
}
