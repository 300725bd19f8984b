// The launcher with its real pages, in this process, driven as the board
// drives it and checked at every frame the device is asked to show and
// after every turn of its loop by what an owner relies on: the screen and
// the effects, not the fields that drew them.
//
// What it makes happen:
//   - key records of any code, value and type on the six input slots (FIFOs
//     under the staged root, as the devices are), one at a time or several
//     queued so that one wait finds several slots ready;
//   - card and input-device uevents through the monitor's own handler and
//     wake-up, between turns or at any reading of the clock inside a turn,
//     which falls between two records of one pass;
//   - the clock: its own (this program's GetTickCount), stepping 0 or 1 ms
//     at every reading, with jumps to just below and past the 5 s of a hold
//     and 1 ms steps across them,
//     starting just below the 32-bit wrap or not; pads with and without
//     autorepeat alike;
//   - games from every route (the menu's preview, the local games, the
//     card's games) in the harness's own shell, with keys pressed and
//     released and cards and pads coming and going while they run, and
//     between any two steps of the way back (each present and each command
//     after the game's).
//
// At every present: the frame shown (the device's copy) is what the
// receiver of the next key draws, with the card's news that came before
// the pass, or during a game, taken in; or black while a game has the
// screen. A game starts on a black screen, and its way back shows the
// launcher's screen once.
//
// After every turn:
//   1. the menu or preview on screen shows the game confirm acts on, and a
//      start script runs only for the game the preview showed;
//   2. a BTN_TL pressed on a preview and held past 5000 ms has left it by
//      the end of the next turn, with or without autorepeat, unless a pad
//      came or went first;
//   3. no hold is pending after the slots were closed, reopened or drained;
//   4. with a card in that the owner has not sent away, the menu never has
//      the screen: the prompt (or the card's page) has it;
//   5. the frame, drawn and shown, is what the receiver of the keys draws
//      whole, and after a game the screen was presented once; no key
//      pressed during a game reached the launcher, and every key pressed
//      once its screen was back does;
//   6. what the log shows holds no control byte or code point (C0, DEL, C1,
//      U+2028/9), though the card's names hold them.
// Output of the program goes to a buffer of the harness's own for check 6;
// set ZR_FUZZ_SHOW_LOG=1 to see it (and a sanitizer's report) instead.
//
// Input: a start-up byte (bit 0 a card in the slot, bit 1 its factory
// marker, bit 2 the clock just below the 32-bit wrap, bit 3 the clock
// stepping 1 ms at every reading), then at most 64 steps:
//   below 0x80  a key record on slot (byte % 6) whose code and value bytes
//               follow, then two turns;
//   0x80-0xBF   the same record queued for the next turn, no turn;
//   0xC0-0xFF   by its low four bits: 0/1 card in/out, 2/3 a pad added or
//               removed, 4 six seconds pass, 5 a turn, 6 the clock to
//               4990 ms after the last BTN_TL press written, 7 1 ms
//               passes, 8 a message at a reading of the clock in the next
//               turn (the next byte: the reading, 1 to 16, in its low
//               nibble; card in, card out, pad added, pad removed by bits
//               4-5), 9 what happens during the next game (the next
//               byte: bit 0 BTN_TL released, 1 confirm pressed and
//               released, 2 RIGHT pressed, 3 card in, 4 card out, 5 a pad
//               removed and added), 10-15 a turn, but 0xEA: what happens
//               on the way back from the next game (the next byte: bits
//               0-2 at which step after the game's command, 1 to 8, counting
//               presents and commands; bits 3-5 confirm pressed, confirm
//               released, RIGHT pressed and released, BTN_TL pressed, card
//               in, card out, a pad removed, a pad added; up to four of
//               them, for every later game). Each but 8, 9 and 0xEA is
//               followed by a turn.
#include <fcntl.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/log_text.h"
#include "base/sys_path.h"
#include "core/card_news.h"
#include "core/hotplug_monitor.h"
#include "core/launcher_loop.h"
#include "core/launcher_state.h"
#include "core/menu.h"
#include "core/renderer.h"
#include "core/sd_prompt.h"
#include "drm_double.h"
#include "facade/drawing.h"
#include "host/doubles/uevent/uevent_bus.h"
#include "host/makers/png_write/png_write.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/fuzz/fuzz_shell.h"
#include "input/input_devices.h"
#include "pages/preview_hold.h"
#include "pages/browser.h"
#include "pages/browser_files.h"
#include "pages/browser_run.h"
#include "pages/key_test_qa.h"
#include "pages/outside_program.h"
#include "pages/page.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZR_HAS_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(ZR_HAS_ASAN)
#include <sanitizer/common_interface_defs.h>
#endif

namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr uint32_t kNearWrap = 0xFFFFE000u;  // 8 s before the tick wraps
constexpr std::size_t kRecord = sizeof(input_event);

// The clock: `now` at the next reading, moving by `step` at each; a message
// handed to the monitor's handler at reading `message_at` of this turn.
uint32_t now = 1000;
uint32_t step = 0;
uint32_t readings = 0;
uint32_t message_at = 0;
int message = -1;  // 0 card in, 1 card out, 2 pad added, 3 pad removed; -1 none

// The harness's end of each slot's FIFO, open for reading and writing so
// that the launcher's opens never wait for a writer; what lies in each, in order.
int fifo[kInputSlots];
std::deque<input_event> queued[kInputSlots];

// Where the program's output goes while an input runs, for check 6; and
// where the harness's own messages (and a sanitizer's report) go.
int log_fd = -1;
int real_stderr = 2;

// While alive, standard output and error go to the log.
class captured_output {
 public:
  captured_output() {
    if (log_fd < 0) return;
    std::fflush(stdout);
    std::fflush(stderr);
    for (int fd : {1, 2}) {
      saved_[fd - 1] = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);  // -1: closed, as the fuzzer may leave them
      ::dup2(log_fd, fd);
    }
  }
  ~captured_output() {
    if (log_fd < 0) return;
    std::fflush(stdout);
    std::fflush(stderr);
    for (int fd : {1, 2}) {
      if (saved_[fd - 1] >= 0) {
        ::dup2(saved_[fd - 1], fd);
        ::close(saved_[fd - 1]);
      } else {
        ::close(fd);
      }
    }
  }
  captured_output(const captured_output&) = delete;
  captured_output& operator=(const captured_output&) = delete;

 private:
  int saved_[2] = {-1, -1};
};

int step_number = 0;
// Where the checks run: after a turn, or inside one.
const char* checked_at = "after a turn";

[[noreturn]] void fail(const char* what) {
  dprintf(real_stderr, "fuzz_launcher: %s (step %d, %s, keys to receiver %d, page %s)\n", what, step_number,
          checked_at, static_cast<int>(current_receiver(launcher)), launcher.pagemode ? launcher.pagemode->name : "none");
  std::abort();
}

void check(bool ok, const char* what) {
  if (!ok) fail(what);
}

uint32_t rgb(uint8_t r, uint8_t g, uint8_t b) { return 0xFF000000u | (uint32_t{r} << 16) | (uint32_t{g} << 8) | b; }
uint32_t ground() { return rgb(10, 20, 30); }
uint32_t icon(int n) { return rgb(static_cast<uint8_t>(100 + n), 200, 50); }
uint32_t preview(int n) { return rgb(static_cast<uint8_t>(150 + n), 60, 90); }
uint32_t local_bg() { return rgb(40, 41, 42); }
uint32_t card_bg() { return rgb(50, 51, 52); }
uint32_t local_prev() { return rgb(60, 61, 62); }
uint32_t vantorel_prev() { return rgb(70, 71, 72); }
uint32_t key_picture() { return rgb(80, 81, 82); }
constexpr uint32_t kBlack = 0xFF000000u;
constexpr uint32_t kWhite = 0xFFFFFFFFu;
// The prompt's box on this frame, its top edge, and its "Back" button.
constexpr int kBoxX = (kWidth - 640) / 2, kBoxY = (kHeight - 220) / 2;
constexpr int kBackX = kBoxX + 640 - 60 - 240 + 2, kBackY = kBoxY + 220 - 40 - 56 + 2;
uint32_t chosen() { return rgb(230, 170, 40); }
// The key test's first key picture ("button"), in its slot.
constexpr int kKeyPictureX = 602, kKeyPictureY = 72;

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

// The frame the launcher draws into, or the one the device shows: its copy,
// which only a present updates.
enum class frame_of { drawn, shown };

uint32_t pixel(int x, int y, frame_of which) {
  if (which == frame_of::shown)
    return zr::drmdouble::shown_pixel(static_cast<uint32_t>(x), static_cast<uint32_t>(y)).value_or(0) | 0xFF000000u;
  if (!g_fb.buffer || x >= g_fb.width || y >= g_fb.height) return 0;
  return g_fb.buffer[std::size_t(y) * g_fb.width + x] | 0xFF000000u;
}

// What the owner sees, read off the frame alone.
struct screen {
  enum kind_t { menu, preview_page, prompt, local_list, local_preview, card_list, black_page, key_test, other } kind;
  int game = -1;       // the game the menu highlights or the preview shows
  bool back = false;   // the prompt's "Back to menu" is chosen
  bool is_preview() const { return kind == preview_page || kind == local_preview; }
  bool is_menu() const { return kind == menu || kind == preview_page; }
};

screen seen(frame_of which = frame_of::drawn) {
  const uint32_t corner = pixel(4, 4, which);
  for (int n = 0; n < 10; ++n) {
    if (corner == icon(n)) {
      if (pixel(kBoxX + 5, kBoxY + 1, which) == kWhite)
        return {screen::prompt, n, pixel(kBackX, kBackY, which) == chosen()};
      return {screen::menu, n};
    }
    if (corner == preview(n)) return {screen::preview_page, n};
  }
  if (corner == local_bg()) return {screen::local_list};
  if (corner == card_bg()) return {screen::card_list};
  if (corner == local_prev() || corner == vantorel_prev()) return {screen::local_preview};
  // The system information and the key test's result are black with text;
  // the running key test shows its pictures.
  if (corner == kBlack)
    return {pixel(kKeyPictureX, kKeyPictureY, which) == key_picture() ? screen::key_test : screen::black_page};
  return {screen::other};
}

// The whole frame shown is black: every 16th pixel of every 16th row (the
// launcher's screens are whole pictures).
bool shown_black() {
  for (int y = 0; y < kHeight; y += 16)
    for (int x = 0; x < kWidth; x += 16)
      if (pixel(x, y, frame_of::shown) != kBlack) return false;
  return true;
}

// Check 5, first half: the frame is what the receiver of the keys draws
// whole. Check 1: the menu's game is the selected one.
void check_screen(const screen& s) {
  switch (current_receiver(launcher)) {
    case key_receiver::menu:
      check(s.kind == screen::menu, "the menu's receiver shows the menu");
      check(s.game == launcher.index, "the menu highlights the game confirm acts on");
      break;
    case key_receiver::preview:
      check(s.kind == screen::preview_page, "the preview's receiver shows a preview");
      check(s.game == launcher.index, "the preview shows the game confirm starts");
      break;
    case key_receiver::prompt:
      check(s.kind == screen::prompt, "the prompt's receiver shows the prompt over the menu");
      check(s.game == launcher.index, "the menu under the prompt shows the selected game");
      check(s.back == (launcher.msgbox_sel == 0), "the prompt shows the choice confirm takes");
      break;
    case key_receiver::page:
      if (launcher.pagemode == &browser_page) {
        const screen::kind_t want = !browser.local_games                ? screen::card_list
                                    : !browser.local_games_isSecondpage ? screen::local_list
                                                                        : screen::local_preview;
        check(s.kind == want, "the browser's receiver shows the browser");
      } else if (launcher.pagemode == &testqa_page && !testqa.key_test_success) {
        check(s.kind == screen::key_test, "the key test's receiver shows the key test");
      } else {
        check(s.kind == screen::black_page, "a test page's receiver shows the test page");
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

// Check 6: the log's text holds no control, decoded as UTF-8.
void check_log() {
  std::fflush(stdout);
  std::fflush(stderr);
  if (log_fd < 0) return;
  const off_t size = ::lseek(log_fd, 0, SEEK_END);
  if (size <= 0) return;
  std::string text(static_cast<std::size_t>(size), '\0');
  check(::pread(log_fd, text.data(), text.size(), 0) == size, "reading the log");
  check(::ftruncate(log_fd, 0) == 0 && ::lseek(log_fd, 0, SEEK_SET) == 0, "emptying the log");
  // The line a fault is on, shown escaped.
  auto bad = [&](std::size_t i, const char* what) {
    const std::size_t from = text.rfind('\n', i) == std::string::npos ? 0 : text.rfind('\n', i) + 1;
    dprintf(real_stderr, "fuzz_launcher: in the log: %s\n", zr::log_text(text.substr(from, i - from + 8)).c_str());
    fail(what);
  };
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      if (b != '\n' && (b < 0x20 || b == 0x7F)) bad(i, "a control byte in the log");
      ++i;
      continue;
    }
    const std::size_t len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
    if (len == 0 || i + len > text.size()) bad(i, "a byte of no character in the log");
    uint32_t cp = b & (0x7F >> len);
    for (std::size_t k = 1; k < len; ++k) {
      const auto c = static_cast<unsigned char>(text[i + k]);
      if ((c & 0xC0) != 0x80) bad(i, "a byte of no character in the log");
      cp = (cp << 6) | (c & 0x3F);
    }
    if ((cp >= 0x80 && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029) bad(i, "a C1 control or line break in the log");
    i += len;
  }
}

std::size_t pending_records(int slot) {
  int n = 0;
  return ::ioctl(fifo[slot], FIONREAD, &n) == 0 && n > 0 ? static_cast<std::size_t>(n) / kRecord : 0;
}

void drain() {
  input_event drop[8];
  for (int slot = 0; slot < kInputSlots; ++slot) {
    while (::read(fifo[slot], drop, sizeof drop) > 0) {
    }
    queued[slot].clear();
  }
}

// The clock when a BTN_TL press was last written.
uint32_t tl_written = 0;

bool write_record(int slot, const input_event& ev, bool track) {
  if (::write(fifo[slot], &ev, sizeof ev) != static_cast<ssize_t>(sizeof ev)) return false;
  if (ev.type == EV_KEY && ev.code == BTN_TL && ev.value == 1) tl_written = now;
  if (track) queued[slot].push_back(ev);
  return true;
}

input_event record_of(uint16_t type, uint16_t code, int32_t value) {
  input_event ev{};
  ev.type = type;
  ev.code = code;
  ev.value = value;
  return ev;
}

void uevent(int which, int pad) {
  const std::string m = which < 2 ? zr::uevent::card_message(which == 0 ? "add" : "remove")
                                  : zr::uevent::input_message(which == 2 ? "add" : "remove", pad);
  std::vector<char> buf(512, '\0');
  std::memcpy(buf.data(), m.data(), std::min(m.size(), buf.size()));
  handle_uevent(buf.data(), static_cast<ssize_t>(m.size()));
}

// The harness's model of what the owner did and can expect.
struct owner_model {
  bool card_in = false;
  bool card_sent_away = false;   // the prompt's "Back", or leaving the card's games
  bool slots_changed = false;    // a pad came or went since the last turn
  // A BTN_TL press made on a preview, still held: the clock after its turn.
  bool hold_on_preview = false;
  uint32_t hold_since = 0;
};
owner_model model;

// This turn's game returned, and a card or pad message came after it.
bool game_returned = false;
bool news_after_game = false;

void card_message(bool in) {
  if (game_returned) news_after_game = true;
  uevent(in ? 0 : 1, 0);
  model.card_in = in;
  if (in) model.card_sent_away = false;
}

void pad_message(bool added, int pad) {
  if (game_returned) news_after_game = true;
  uevent(added ? 2 : 3, pad);
  model.slots_changed = true;
}

// What happens during a game: bits of the byte a 0xC9 step gave.
uint8_t in_game = 0x03;
// What happens on the way back from a game, at the step after the game's
// command each names (0xEA steps).
struct way_back_event {
  int at;  // 1 the first present or command after the game's, ...
  int what;
};
std::vector<way_back_event> way_back;

// This turn's game, if one ran, and its way back.
bool game_ran = false;
int way_back_steps = 0;       // presents and commands since
int way_back_paints = 0;      // presents of the launcher's screen on the way back
int presents_after_game = 0;  // the same, to the end of the turn
// What each slot held as the game started: what the turn took before it.
std::array<std::size_t, kInputSlots> pending_at_game{};
// What the owner pressed on the way back: the only records that may reach
// the launcher after the game; and how many of them once its screen was
// shown again, which must all reach it.
std::array<std::vector<input_event>, kInputSlots> pressed_on_way_back;
std::array<std::size_t, kInputSlots> pressed_on_screen_back{};

// The card's messages the launcher must have taken in before it shows a
// frame of its own: those that came before the turn, and before a game it
// started returned.
card_news owed;

// Presents are checked while an input runs.
bool checking = false;

bool is_game(const std::string& cmd) {
  return cmd.rfind(zr::sys_path("/data/start"), 0) == 0 || cmd.rfind(zr::sys_path("/usr/bin/retroarch"), 0) == 0;
}

void press_on_way_back(int slot, uint16_t code, int32_t value) {
  const input_event ev = record_of(EV_KEY, code, value);
  if (!write_record(slot, ev, false)) return;
  pressed_on_way_back[slot].push_back(ev);
  if (way_back_paints > 0) ++pressed_on_screen_back[slot];
}

// A step of the way back: what the input put there happens.
void way_back_step() {
  ++way_back_steps;
  for (const way_back_event& e : way_back) {
    if (e.at != way_back_steps) continue;
    switch (e.what) {
      case 0:
        press_on_way_back(1, BTN_WEST, 1);
        break;
      case 1:
        press_on_way_back(1, BTN_WEST, 0);
        break;
      case 2:
        press_on_way_back(2, KEY_RIGHT, 1);
        press_on_way_back(2, KEY_RIGHT, 0);
        break;
      case 3:
        press_on_way_back(0, BTN_TL, 1);
        break;
      default:
        if (e.what < 6) {
          card_message(e.what == 4);
        } else {
          pad_message(e.what == 7, 3);
        }
        break;
    }
  }
}

// The harness's shell: while a game "runs", the owner presses and releases
// keys on the pads, and cards and pads come and go; each command after it
// is a step of the way back.
void game_running(const std::string& cmd) {
  if (game_returned && disablekey) way_back_step();
  if (!is_game(cmd)) return;
  game_ran = true;
  checked_at = "at the game's command";
  check(shown_black(), "a game started with the launcher's screen still shown");
  checked_at = "after a turn";
  for (int slot = 0; slot < kInputSlots; ++slot) pending_at_game[slot] = pending_records(slot);
  if (in_game & 1) write_record(0, record_of(EV_KEY, BTN_TL, 0), false);
  if (in_game & 2) {
    write_record(1, record_of(EV_KEY, BTN_WEST, 1), false);
    write_record(1, record_of(EV_KEY, BTN_WEST, 0), false);
  }
  if (in_game & 4) write_record(2, record_of(EV_KEY, KEY_RIGHT, 1), false);
  if (in_game & 8) card_message(true);
  if (in_game & 16) card_message(false);
  if (in_game & 32) {
    pad_message(false, 3);
    pad_message(true, 3);
  }
  game_returned = true;
  owed = read_card_news();
}

// Every present: the frame shown is the one the receiver of the next key
// draws, or black while a game has the screen.
void presented() {
  if (!checking) return;
  checked_at = disablekey ? "at a present, the keys still off" : "at a present";
  if (!(disablekey && shown_black())) {
    check(launcher.cards_inserted >= owed.inserted && launcher.cards_removed >= owed.removed,
          "a frame shown before the card's news that came before it was taken in");
    check_screen(seen(frame_of::shown));
    if (game_returned) {
      ++presents_after_game;
      if (disablekey) ++way_back_paints;
    }
  }
  checked_at = "after a turn";
  if (game_returned && disablekey) way_back_step();
}

// The byte of a 0xC8 step: the reading in its low nibble, the message in bits 4-5.
void schedule_message(uint8_t step_byte) {
  message_at = (step_byte & 15) + 1;
  message = (step_byte >> 4) & 3;
}

void deliver_scheduled() {
  const int which = message;
  message = -1;
  if (which < 2) {
    card_message(which == 0);
  } else {
    pad_message(which == 2, 1);
  }
}

void check_commands(const screen& before, const input_event* routed) {
  for (const std::string& cmd : zr::fuzz::shell_commands()) {
    if (cmd.rfind(zr::sys_path("/data/start"), 0) == 0) {
      if (!routed) continue;  // several records in the turn: the owner pressed them at once
      check(before.kind == screen::preview_page, "a start script runs only from a preview on screen");
      check(routed->value == 0 && (routed->code == BTN_WEST || routed->code == BTN_TR) && routed->type == EV_KEY,
            "a game starts only on a confirm release");
      const std::string number = cmd.substr(cmd.rfind(' ') + 1);
      check(number == std::to_string(before.game), "the game started is the one the preview showed");
    } else if (routed && cmd.rfind(zr::sys_path("/usr/bin/retroarch"), 0) == 0) {
      check(before.kind == screen::local_list || before.kind == screen::local_preview ||
                before.kind == screen::card_list,
            "the emulator starts only from the browser on screen");
      check(routed->value == 1 && routed->code == KEY_A, "the emulator starts only on A");
    }
  }
}

void turn() {
  const screen before = seen();
  const uint32_t started = now;
  std::array<std::size_t, kInputSlots> pending{};
  for (int slot = 0; slot < kInputSlots; ++slot) pending[slot] = pending_records(slot);
  zr::fuzz::shell_commands().clear();
  game_ran = game_returned = news_after_game = false;
  way_back_steps = way_back_paints = presents_after_game = 0;
  for (auto& records : pressed_on_way_back) records.clear();
  pressed_on_screen_back = {};
  owed = read_card_news();
  readings = 0;
  // A card message that lands late in a turn is taken in by the next.
  const bool card_waiting = model.card_in && !model.card_sent_away;
  const bool slots_changed = model.slots_changed;
  model.slots_changed = false;

  launcher_pass(launcher);
  // A turn that read the clock fewer times leaves its message to the first
  // reading of the next.
  message_at = message < 0 ? 0 : 1;

  // The records this turn took, in slot order: up to the game, when one
  // ran; every pad was drained after it, and what is left in them was
  // pressed on the way back, for the next turns.
  std::vector<input_event> taken;
  for (int slot = 0; slot < kInputSlots; ++slot) {
    const std::size_t left = game_ran ? pending_at_game[slot] : pending_records(slot);
    const std::size_t gone = pending[slot] - std::min(pending[slot], left);
    for (std::size_t k = 0; k < gone && !queued[slot].empty(); ++k) {
      taken.push_back(queued[slot].front());
      queued[slot].pop_front();
    }
    if (!game_ran) continue;
    const std::vector<input_event>& later = pressed_on_way_back[slot];
    const std::size_t kept = pending_records(slot);
    check(kept <= later.size(), "a key pressed during a game reached the launcher");
    check(kept >= pressed_on_screen_back[slot], "a key pressed with the launcher's screen back after a game was lost");
    queued[slot].assign(later.end() - static_cast<std::ptrdiff_t>(kept), later.end());
  }
  check_log();
  check_state();
  check_screen(seen());
  const screen after = seen(frame_of::shown);
  check_screen(after);
  check_commands(before, taken.size() == 1 ? &taken[0] : nullptr);

  // Check 5, second half: the way back shows the launcher's screen once,
  // and nothing else of the turn shows it again unless news came meanwhile.
  if (game_returned) {
    check(way_back_paints == 1, "the way back from a game showed the screen once");
    if (!news_after_game) check(presents_after_game == 1, "the screen after a game was presented once");
  }

  // Check 2: a hold past 5 s from its press on a preview has left it. Only
  // turns that took no key judge it (a key may open a preview again), and
  // not when a pad came or went, before the turn or during it: the loop may
  // carry that out before it judges the hold, and it ends the hold.
  const bool slots_changed_in_turn = model.slots_changed;
  if (model.hold_on_preview && taken.empty() && !slots_changed && !slots_changed_in_turn && before.is_preview() &&
      started - model.hold_since > 5000)
    check(!after.is_preview(), "a hold of more than 5 s from its press on a preview left it on screen");
  bool pressed = false;
  for (const input_event& ev : taken) {
    if (ev.type != EV_KEY || ev.code != BTN_TL || ev.value == 2) continue;
    pressed = ev.value == 1;
    model.hold_on_preview = pressed && (before.is_preview() || after.is_preview());
    model.hold_since = now;
  }
  // Check 3: the slots closed, reopened or drained end a hold. A pad's
  // message that lands late in a turn is carried out by the next, and a
  // press read after it starts a hold of its own; after a game nothing is
  // read in the turn.
  if (game_ran || (slots_changed && !pressed)) {
    for (int slot = 0; slot < kInputSlots; ++slot)
      check(!hold_down(launcher.tl_holds, slot), "a hold outlived the devices it was on");
    model.hold_on_preview = false;
  }

  if (!after.is_preview()) model.hold_on_preview = false;

  // Check 4: a card not sent away keeps the menu off the screen.
  // The owner sends the card away by the prompt's "Back", or by leaving its
  // page: the card's games, or the key test once passed (a key of the same
  // turn may have gone on from the menu).
  auto cards = [](const screen& s) {
    return s.kind == screen::prompt || s.kind == screen::card_list || s.kind == screen::black_page ||
           s.kind == screen::key_test;
  };
  if (cards(before) && !cards(after)) model.card_sent_away = true;
  if (card_waiting && model.card_in && !model.card_sent_away)
    check(!after.is_menu(), "the menu has the screen with a card in that the owner did not send away");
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
  step = 0;
  message = -1;
  message_at = 0;
  in_game = 0x03;
  way_back.clear();
  owed = read_card_news();
  tl_written = 0;
  model = owner_model{};
}

// The system's keys, and one it has no use for.
constexpr uint16_t code_of(uint8_t c) { return (c & 15) < zr::kSystemKeys.size() ? zr::kSystemKeys[c & 15].code : 0; }

}  // namespace

uint32_t GetTickCount() {
  const uint32_t t = now;
  now += step;
  if (++readings == message_at && message >= 0) deliver_scheduled();
  return t;
}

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
  // Names as cards hold them: a NEL, a CSI, the Unicode line breaks, raw C1
  // bytes, a newline.
  for (const char* game : {"/sdcard/games_list/Vantorel.nes", "/sdcard/games_list/a\xc2\x85" "b.gb",
                           "/sdcard/games_list/more/b\xe2\x80\xa8.nes", "/sdcard/game/Rally\xc2\x9b" "2J.nes",
                           "/sdcard/game/x\xe2\x80\xa9\x9b\n.gba"})
    touch(root + game);
  fs::create_directories(root + "/dev/input");
  for (int i = 0; i < kInputSlots; ++i) {
    const std::string node = root + "/dev/input/event" + std::to_string(i);
    check(::mkfifo(node.c_str(), 0600) == 0, "staging an input node");
    fifo[i] = ::open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    check(fifo[i] >= 0, "opening an input node");
  }
  zr::fuzz::on_command() = game_running;
  // Stage the key test's pictures too: the running test is told by them.
  for (const char* name : {"up", "down", "left", "right", "button"})
    for (int i = 0; i < 2; ++i) solid(images + name + "_" + std::to_string(i) + ".png", 8, 8, key_picture());
  // A device with a copy of its own: every present is a call the double keeps.
  zr::drmdouble::reset();
  zr::drmdouble::Topology copying = zr::drmdouble::single_output({{kWidth, kHeight, 60}});
  copying.dirty_fb = true;
  zr::drmdouble::configure(copying);
  check(initfb() == 0, "the frame");
  zr::drmdouble::on_present(presented);
  init_text(getframe());
  set_screen_back([] { render_after_program(launcher); });
  load_menu_pictures(images);
  // Never wait: every turn looks at what is there.
  event_timeout = {0, 0};
  const char* show = std::getenv("ZR_FUZZ_SHOW_LOG");
  if (!show || std::strcmp(show, "1") != 0) {
    real_stderr = ::fcntl(2, F_DUPFD_CLOEXEC, 3);
    log_fd = ::memfd_create("launcher-log", MFD_CLOEXEC);
    check(real_stderr >= 0 && log_fd >= 0, "capturing the log");
#if defined(__SANITIZE_ADDRESS__) || defined(ZR_HAS_ASAN)
    __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<intptr_t>(real_stderr)));
#endif
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const captured_output log;
  // The double keeps every call for tests to read; an input needs none of it.
  zr::drmdouble::clear_calls();
  reset();
  checking = true;
  std::size_t at = 0;
  auto byte = [&] { return at < size ? data[at++] : uint8_t{0}; };
  const uint8_t start = byte();
  if (start & 4) now = kNearWrap;
  step = (start & 8) ? 1 : 0;
  // Start-up as the program's entry makes it.
  if (start & 1) {
    launcher.sdCardExist = true;
    model.card_in = true;
    if (start & 2) switch_page(&testmode_page, nullptr);
  }
  sd_card_follow(launcher, read_card_news());
  render(launcher);
  check_log();
  check_state();
  check_screen(seen());
  check_screen(seen(frame_of::shown));

  for (step_number = 0; step_number < 64 && at < size; ++step_number) {
    const uint8_t s = byte();
    if (s >= 0xC0) {
      switch (s & 15) {
        case 0:
        case 1:
          card_message((s & 15) == 0);
          break;
        case 2:
        case 3:
          pad_message((s & 15) == 2, s % 6);
          break;
        case 4:
          now += 6000;
          break;
        case 6:
          // To just below the 5 s of the last BTN_TL pressed.
          if (now - tl_written < 4990) now = tl_written + 4990;
          break;
        case 7:
          now += 1;
          break;
        case 8:
          schedule_message(byte());
          continue;
        case 9:
          in_game = byte();
          continue;
        case 10:
          if (s != 0xEA) break;
          if (way_back.size() < 4) {
            const uint8_t b = byte();
            way_back.push_back({(b & 7) + 1, (b >> 3) & 7});
          } else {
            byte();
          }
          continue;
        default:
          break;
      }
      turn();
      drain();
      continue;
    }
    const int slot = s % kInputSlots;
    const uint8_t c = byte();
    const uint8_t v = byte();
    static const uint16_t kTypes[4] = {EV_KEY, EV_KEY, EV_SYN, EV_MSC};
    const input_event ev = record_of(kTypes[(v >> 2) & 3], c & 0x80 ? static_cast<uint16_t>(c & 0x7F) : code_of(c),
                                     (v & 3) == 3 ? 1 : v & 3);
    now += (v >> 4) * 500u;
    if (!write_record(slot, ev, true)) continue;
    if (s >= 0x80) continue;  // queued for the next turn
    // A turn reads at most one record of a slot.
    turn();
    turn();
    // What a closed slot never read goes.
    drain();
  }
  checking = false;
  return 0;
}
