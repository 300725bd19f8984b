/*
 * Supplies the launcher tests' fixture and the doubles it links in. GetTickCount returns the
 * test-set fake_tick and then runs after_reading. Recording pages log every call into page_calls
 * and return the onkey result the test chose. SetUp stages pictures, tones, logging start scripts
 * and a key_mode file under a temporary root, then brings up the DRM double, text and menu
 * pictures; TearDown takes them down. Key input goes through pipes whose read ends stand in as the
 * slots' device descriptors.
 */
#include "tests/core/launcher_fixture.h"

#include <fcntl.h>
#include <linux/input.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "base/tick.h"
#include "core/card_news.h"
#include "core/launcher_state.h"
#include "core/menu.h"
#include "core/renderer.h"
#include "pages/outside_program.h"
#include "facade/drawing.h"
#include "host/makers/png_write/png_write.h"
#include "input/input_devices.h"
#include "sound/keytone.h"
#include "tests/sound/tone_files.h"

// The reading is taken before the hook runs. With fake_tick 1000 and a hook that adds 500, this
// call returns 1000 and the next one returns 1500.
uint32_t GetTickCount() {
  const uint32_t now = zr::test::fake_tick;
  if (zr::test::after_reading) zr::test::after_reading();
  return now;
}

namespace zr::test {

uint32_t fake_tick = 1000;
std::function<void()> after_reading;
std::vector<std::string> page_calls;
int browser_onkey_result = 0;
int probe_onkey_result = 0;
int testmode_onkey_result = 0;

namespace {

// A null argument is logged as "(none)", since building a std::string from a null pointer is
// undefined.
std::string arg_text(const char* arg) { return arg ? arg : "(none)"; }

// Each name and result pointer gives a separate instantiation, so every page has its own static
// functions and its own onkey result.
template <const char* Name, int* Result>
struct recording_page {
  static int init(const char* arg) {
    page_calls.push_back(std::string(Name) + ".init " + arg_text(arg));
    return 0;
  }
  static int deinit() {
    page_calls.push_back(std::string(Name) + ".deinit");
    return 0;
  }
  static int onkey(uint16_t code, int32_t value) {
    page_calls.push_back(std::string(Name) + ".onkey " + std::to_string(code) + " " +
                         std::to_string(value));
    // The result is read at call time, so a test can change it between keys.
    return *Result;
  }
  static int onrender() {
    page_calls.push_back(std::string(Name) + ".onrender");
    return 0;
  }
  static constexpr page record{Name, init, deinit, onkey, onrender};
};

constexpr char kBrowser[] = "browser";
constexpr char kTestqa[] = "testqa";
constexpr char kProbe[] = "probe";
constexpr char kTestmode[] = "testmode";
int testqa_result = 0;

// Packs an opaque pixel as 0xAARRGGBB: rgb_word(10, 20, 30) is 0xFF0A141E.
uint32_t rgb_word(uint8_t r, uint8_t g, uint8_t b) {
  return 0xFF000000u | (uint32_t{r} << 16) | (uint32_t{g} << 8) | b;
}

// A solid picture; PNG whatever the name says, since the loader goes by content.
void write_solid(const std::string& path, uint32_t w, uint32_t h, uint32_t colour, bool alpha) {
  const int channels = alpha ? 4 : 3;
  std::vector<unsigned char> rows(std::size_t(w) * h * channels);
  for (std::size_t i = 0; i < std::size_t(w) * h; ++i) {
    unsigned char* p = &rows[i * channels];
    p[0] = static_cast<unsigned char>(colour >> 16);
    p[1] = static_cast<unsigned char>(colour >> 8);
    p[2] = static_cast<unsigned char>(colour);
    if (alpha) p[3] = 255;
  }
  pngwrite::PngPicture pic;
  pic.width = w;
  pic.height = h;
  // PNG colour type 6 is RGBA and type 2 is RGB, matching the 4 or 3 channels filled above.
  pic.color_type = alpha ? 6 : 2;
  pic.rows = rows.data();
  pic.stride = std::size_t(w) * channels;
  ASSERT_TRUE(make_dirs(path.substr(0, path.rfind('/'))));
  ASSERT_TRUE(pngwrite::write_png_file(path, pic));
}

void write_script(const std::string& root, const std::string& name) {
  const std::string path = root + name;
  // The script appends its own path, its arguments and the key_mode content at the moment it ran
  // to games.log. A test can then see the key mode each game started with.
  const std::string text = "#!/bin/sh\necho \"$0 $* key_mode=$(cat '" + root +
                           "/sys/devices/platform/usb_control/key_mode')\" >> '" + root +
                           "/games.log'\n";
  ASSERT_TRUE(write_file(path, text));
  ASSERT_EQ(::chmod(path.c_str(), 0755), 0);
}

}  // namespace

}  // namespace zr::test

const page browser_page =
    zr::test::recording_page<zr::test::kBrowser, &zr::test::browser_onkey_result>::record;
const page testqa_page =
    zr::test::recording_page<zr::test::kTestqa, &zr::test::testqa_result>::record;
// As the real one, it leads on to the key test.
const page testmode_page = [] {
  page p = zr::test::recording_page<zr::test::kTestmode, &zr::test::testmode_onkey_result>::record;
  p.next = &testqa_page;
  return p;
}();

namespace zr::test {

const page probe_page = recording_page<kProbe, &probe_onkey_result>::record;

// Icons and previews add n to red and differ in green and blue, so icon_colour(3) is 0xFF67C832
// and preview_colour(3) is 0xFF993C5A.
uint32_t ground_colour() { return rgb_word(10, 20, 30); }
uint32_t icon_colour(int n) { return rgb_word(static_cast<uint8_t>(100 + n), 200, 50); }
uint32_t preview_colour(int n) { return rgb_word(static_cast<uint8_t>(150 + n), 60, 90); }

void Launcher::reset_launcher_state() {
  launcher = launcher_state{};
  // The card's messages seen so far count as taken in.
  const card_news news = read_card_news();
  launcher.cards_inserted = news.inserted;
  launcher.cards_removed = news.removed;
  keyboard_apply_request();
  disablekey = 0;
  event_timeout = {3, 500};
  // Every slot starts closed, so a test opens only the slots it uses.
  for (int i = 0; i < kInputSlots; ++i) {
    kbd_fd[i] = -1;
    kbdevent_id[i] = 0;
  }
}

void Launcher::SetUp() {
  reset_launcher_state();
  page_calls.clear();
  // The onkey results go back to 0 so that one test's choice does not carry into the next.
  browser_onkey_result = probe_onkey_result = testqa_result = testmode_onkey_result = 0;
  fake_tick = 1000;
  after_reading = nullptr;
  const std::string r = root.path();
  const std::string images = r + "/usr/share/zirurez/res/images/";
  write_solid(images + "game_ground.png", 1280, 720, ground_colour(), false);
  for (int n = 0; n < 10; ++n) {
    write_solid(images + "game_" + std::to_string(n) + ".png", 8, 8, icon_colour(n), true);
    write_solid(images + "game" + std::to_string(n) + "_prev.jpg", 8, 8, preview_colour(n), false);
  }
  const std::string music = r + "/usr/local/share/zirurez/res/music/";
  ASSERT_TRUE(make_dirs(music));
  // Each tone's 400 samples repeat one byte, 0x31 for the change tone and 0x52 for the select
  // tone, which tone_played looks for in played.raw.
  ASSERT_TRUE(write_tone(music + "menu_change.wav", make_header(1, 8000, 8, 400), bytes(400, 0x31)));
  ASSERT_TRUE(write_tone(music + "select_ding.wav", make_header(1, 8000, 8, 400), bytes(400, 0x52)));
  use_alsa_config(ZR_HOST_ALSA_CONF);
  setenv("ZIRUREZ_ALSA_FILE", root.at("played.raw").c_str(), 1);
  ASSERT_TRUE(make_dirs(r + "/data"));
  write_script(r, "/data/start.sh");
  write_script(r, "/data/start1.sh");
  // These files must exist inside the staged root before the code under test writes to them.
  ASSERT_TRUE(write_file(r + "/sys/devices/platform/usb_control/key_mode", "0\n"));
  ASSERT_TRUE(write_file(r + "/proc/sys/vm/drop_caches", ""));

  // The double is reset and given one output before initfb, which must then return 0.
  drmdouble::reset();
  drmdouble::configure(drmdouble::single_output());
  ASSERT_EQ(initfb(), 0);
  init_text(getframe());
  set_screen_back([] { render_after_program(launcher); });
  {
    CaptureStderr quiet;
    load_menu_pictures(images);
  }
}

void Launcher::TearDown() {
  close_slots();
  keyboard_reinit();
  keytone_exit();
  predestroy();
  deinit_text();
  {
    CaptureStdout quiet;
    deinitfb();
  }
  unsetenv("ZIRUREZ_ALSA_FILE");
  reset_launcher_state();
}

uint32_t Launcher::pixel(int x, int y) {
  // Out of range or with no buffer the result is 0, which a shown pixel never gives, because its
  // alpha byte is forced to 0xFF.
  if (!g_fb.buffer || x >= g_fb.width || y >= g_fb.height) return 0;
  return g_fb.buffer[std::size_t(y) * g_fb.width + x] | 0xFF000000u;
}

std::string Launcher::tone_played() {
  keytone_exit();  // the file device writes out as the stream closes
  const std::string data = read_file(root.at("played.raw"));
  ::unlink(root.at("played.raw").c_str());
  // Change is checked first, so a capture holding both tones reads as "change".
  if (data.find('\x31') != std::string::npos) return "change";
  if (data.find('\x52') != std::string::npos) return "select";
  return "";
}

std::vector<std::string> Launcher::games_started() const {
  std::vector<std::string> lines;
  std::istringstream in(read_file(root.at("games.log")));
  // Each line begins with the script's full path, and the root prefix is cut off, so a line reads
  // "/data/start.sh ...".
  for (std::string line; std::getline(in, line);) lines.push_back(line.substr(root.path().size()));
  return lines;
}

std::string Launcher::key_mode() const { return read_file(root.at("/sys/devices/platform/usb_control/key_mode")); }

void Launcher::open_slot(int slot) {
  int fds[2];
  // O_CLOEXEC keeps both ends out of any program started by exec. The read end is the slot's
  // kbd_fd.
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  kbd_fd[slot] = fds[0];
  writers_[slot] = fds[1];
}

void Launcher::send(int slot, uint16_t type, uint16_t code, int32_t value) {
  input_event ev{};
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  ev.input_event_sec = ts.tv_sec;
  ev.input_event_usec = ts.tv_nsec / 1000;
  ev.type = type;
  ev.code = code;
  ev.value = value;
  // One write of one whole record, which is smaller than PIPE_BUF, is atomic, so the reader never
  // sees half an event.
  ASSERT_EQ(::write(writers_[slot], &ev, sizeof ev), static_cast<ssize_t>(sizeof ev));
}

void Launcher::key(int slot, uint16_t code, int32_t value) {
  send(slot, EV_KEY, code, value);
  send(slot, EV_SYN, SYN_REPORT, 0);
}

void Launcher::close_slots() {
  // Each writer is closed once and set to -1, so a second call, such as TearDown after a test's
  // own call, does nothing.
  for (int& fd : writers_) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

}  // namespace zr::test
