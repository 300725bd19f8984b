/*
 * Stages a console root on disk for launcher tests and composes the frames the launcher must show.
 * Pictures are computed in this process from formulas, written as PNG or JPEG, and joined with WAV
 * tones, start scripts and the sysfs and proc files the launcher reads. The start scripts log each
 * run to games.log and, while the "game.hold" FIFO exists, block reading it until end_game writes
 * a line; release_games removes it so games return at once. frame_composer keeps ZIRUREZ_ROOT set
 * for its lifetime and hands screens to screens::composer, and frame_difference compares the plane
 * with expected words, ignoring the top byte.
 */
#include "core/menu.h"
#include "tests/support/console_stage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <sstream>

#include "facade/drawing.h"
#include "host/makers/wav_header/wav_header.h"
#include "sound/wav_parser.h"
#include "text/font_builtin.h"
#include "tests/support/picture_files.h"
#include "tests/support/test_support.h"

namespace zr::test {

namespace {

// Console paths, placed under the root by plain concatenation.
constexpr const char* kImages = "/usr/share/zirurez/res/images/";
constexpr const char* kMusic = "/usr/local/share/zirurez/res/music/";

// Clamping before the cast makes formula values saturate instead of wrapping: 300 becomes 255 and
// -5 becomes 0.
unsigned char byte(double v) { return static_cast<unsigned char>(std::clamp(v, 0.0, 255.0)); }

// An opaque full-frame picture, `colour(x, y, rgb)` filling each pixel.
template <class Colour>
Planes full_frame(Colour colour) {
  Planes p;
  p.width = kFrameW;
  p.height = kFrameH;
  p.rgb.resize(std::size_t(kFrameW) * kFrameH * 3);
  for (int y = 0; y < kFrameH; ++y)
    for (int x = 0; x < kFrameW; ++x) colour(x, y, &p.rgb[(std::size_t(y) * kFrameW + x) * 3]);
  return p;
}

// A dusk gradient with a floor band, as a menu backdrop.
Planes ground() {
  return full_frame([](int x, int y, unsigned char* c) {
    // t runs from 0 at the top towards 1 at the bottom; rows below 600 get 40 more blue for the
    // floor band.
    const double t = double(y) / kFrameH;
    c[0] = byte(30 + 60 * t + 20 * std::sin(x / 90.0));
    c[1] = byte(20 + 40 * t);
    c[2] = byte(90 - 40 * t + (y > 600 ? 40 : 0));
  });
}

// Transparent but for game n's slot, which glows with alpha running from the
// edge inwards, so the blend is exercised on every step.
Planes icon(int n) {
  Planes p;
  p.width = kFrameW;
  p.height = kFrameH;
  p.rgb.assign(std::size_t(kFrameW) * kFrameH * 3, 0);
  p.alpha.assign(std::size_t(kFrameW) * kFrameH, 0);
  // Only game n's rectangle is painted; its height is raised to at least 190. The index below
  // relies on that area fitting inside the frame.
  const int* r = game_icon_rect[n];
  const int w = r[2], h = std::max(r[3], 190);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const std::size_t i = std::size_t(r[1] + y) * kFrameW + (r[0] + x);
      // Distance to the nearest edge of the slot: alpha is 40 on the border, 100 ten pixels in,
      // and saturates at 255 from 36 in.
      const int edge = std::min({x, y, w - 1 - x, h - 1 - y});
      p.alpha[i] = byte(40 + edge * 6);
      p.rgb[i * 3 + 0] = byte(200 + 5 * n);
      p.rgb[i * 3 + 1] = byte(120 + x / 2);
      p.rgb[i * 3 + 2] = byte(40 + 20 * n + y / 3);
    }
  }
  return p;
}

Planes preview(int n) {
  Planes p = make_planes(kFrameW, kFrameH, false);
  // Halves the red channel and adds 12 per game, so the ten previews differ (game 9 adds 108).
  for (std::size_t i = 0; i < p.rgb.size(); i += 3) p.rgb[i] = byte(p.rgb[i] / 2 + 12 * n);
  return p;
}

// 400 bytes of one value behind the header, so each tone can be told apart.
void write_tone(const std::string& path, unsigned char value) {
  const wav_container header = wavheader::pcm_header(1, 8000, 8, 400);
  const std::vector<unsigned char> data(400, value);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  // A failed open leaves no file and reports nothing; the data write's result is ignored too.
  if (fd < 0) return;
  if (WAV_WriteHeader(fd, &header) == 0) {
    [[maybe_unused]] const ssize_t n = ::write(fd, data.data(), data.size());
  }
  ::close(fd);
}

void write_script(const std::string& root, const std::string& name) {
  const std::string log = root + "/games.log";
  // The script logs its path, its arguments and key_mode as it reads at start. It blocks only when
  // game.hold is a FIFO. A root containing a single quote would break the quoting.
  const std::string text = "#!/bin/sh\necho \"$0 $* key_mode=$(cat '" + root +
                           "/sys/devices/platform/usb_control/key_mode')\" >> '" + log +
                           "'\nif [ -p '" + root + "/game.hold' ]; then read _ < '" + root + "/game.hold'; fi\n";
  write_file(root + name, text);
  ::chmod((root + name).c_str(), 0755);
}

// The SD browser's backdrop: bands of teal, so a preview or bar out of
// place shows.
Planes card_background() {
  return full_frame([](int x, int y, unsigned char* c) {
    c[0] = byte(10 + (y / 60) * 6);
    c[1] = byte(60 + 50 * std::cos(x / 200.0));
    c[2] = byte(70 + x / 16);
  });
}

// `w` x `h` with alpha 255 inside a rounded outline and 0 outside; colours
// from `seed`.
Planes solid_shape(int w, int h, int seed) {
  Planes p;
  p.width = w;
  p.height = h;
  p.rgb.resize(std::size_t(w) * h * 3);
  p.alpha.resize(std::size_t(w) * h);
  // Corner radius is a quarter of the shorter side; dx and dy measure how far a pixel lies past
  // the inset corner, zero along straight edges. For 88 x 80, r is 20 and (0,0) has 20² + 20² =
  // 800 > 400, so it is clear.
  const int r = std::min(w, h) / 4;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const std::size_t i = std::size_t(y) * w + x;
      const int dx = std::max({r - x, x - (w - 1 - r), 0}), dy = std::max({r - y, y - (h - 1 - r), 0});
      p.alpha[i] = dx * dx + dy * dy <= r * r ? 255 : 0;
      p.rgb[i * 3 + 0] = byte(40 * seed + x);
      p.rgb[i * 3 + 1] = byte(200 - 30 * seed + y);
      p.rgb[i * 3 + 2] = byte(90 + 17 * seed);
    }
  }
  return p;
}

Planes card_preview(int n) {
  Planes p = make_planes(400, 300, false);
  for (std::size_t i = 1; i < p.rgb.size(); i += 3) p.rgb[i] = byte(p.rgb[i] / 3 + 40 * n);
  return p;
}

// The 18 x 32 font: the built-in cells enlarged, regular over bold (bold
// struck twice, a pixel apart). Whole pixels only, so text drawn twice stays.
Planes font_strip() {
  constexpr int kCw = 18, kCh = 32, kCells = 96;
  // The built-in font unpacks to one byte per pixel, its cells side by side in one row of
  // font.width.
  std::vector<unsigned char> cells(std::size_t(font.width) * font.height);
  gr_unpack_runs(font.runs, cells.data(), cells.size());
  Planes p;
  p.width = kCw * kCells;
  p.height = kCh * 2;
  p.rgb.assign(std::size_t(p.width) * p.height * 3, 0);
  for (int c = 0; c < kCells; ++c) {
    for (int y = 0; y < kCh; ++y) {
      for (int x = 0; x < kCw; ++x) {
        auto on = [&](int sx) {
          // Nearest-neighbour scaling to 18 x 32; sx of -1 is rejected before the index is used,
          // so a bold cell's first column equals the regular one.
          const int fx = sx * int(font.char_width) / kCw, fy = y * int(font.char_height) / kCh;
          return sx >= 0 && cells[std::size_t(fy) * font.width + std::size_t(c) * font.char_width + fx] != 0;
        };
        // Regular glyphs fill rows 0 to 31 and bold rows 32 to 63; only the first channel of each
        // pixel is written, the rest stay 0.
        const std::size_t reg = (std::size_t(y) * p.width + c * kCw + x) * 3;
        const std::size_t bold = (std::size_t(y + kCh) * p.width + c * kCw + x) * 3;
        p.rgb[reg] = on(x) ? 255 : 0;
        p.rgb[bold] = on(x) || on(x - 1) ? 255 : 0;
      }
    }
  }
  return p;
}

// Games of the card, in no order the browser keeps: it lists them as the
// folder holds them. "Fox.gb" has no preview (its lookup is "Foxpng").
constexpr const char* kCardGames[] = {"Comet Run.nes", "Harbour Lights.gba", "Fox.gb",
                                      "Pebble Hop.sfc", "Tin Rally.smd", "Quill.nes"};

}  // namespace

void stage_card_screens(const std::string& root) {
  const std::string images = root + kImages;
  make_dirs(images);
  write_planes_png(images + "background.png", card_background(), {2, 8});
  write_planes_png(images + "list_sel.png", solid_shape(760, 58, 3), {6, 8});
  int seed = 0;
  for (const char* kind : {"up", "down", "left", "right", "button"}) {
    for (int lit = 0; lit < 2; ++lit)
      write_planes_png(images + kind + "_" + std::to_string(lit) + ".png",
                       solid_shape(88, 80, seed + 4 * lit), {6, 8});
    ++seed;
  }
  make_dirs(root + "/usr/share/zirurez/res/font");
  write_planes_png(root + "/usr/share/zirurez/res/font/18x32.png", font_strip(), {0, 8});
  make_dirs(root + "/sdcard/game");
  make_dirs(root + "/usr/share/game");
  int n = 0;
  for (const char* game : kCardGames) {
    const std::string name = game;
    write_file(root + "/sdcard/game/" + name, "game " + name + "\n");
    // The last three characters are swapped for "png": "Comet Run.nes" gives "Comet Run.png". n
    // advances only for games with a preview, so previews use seeds 0 to 4.
    if (name != "Fox.gb") write_planes_png(root + "/usr/share/game/" + name.substr(0, name.size() - 3) + "png",
                                           card_preview(n++), {2, 8});
  }
  write_file(root + "/sdcard/game/readme.txt", "not a game\n");
  // The sixth line shows its first word only.
  write_file(root + "/etc/version",
             "Model ZR-2\nDate 2026-03-14\nSystem 1.4.2\nPCBA rev C\nLauncher 1.0\n"
             "   5e77c0de built here\n");
}

void insert_card(const std::string& root, bool factory) {
  // The card counts as present while this empty file exists.
  write_file(root + "/dev/mmcblk0", "");
  if (factory) write_file(root + "/sdcard/game/QVZ75_test.txt", "factory\n");
}

// Unlink failures are ignored, so removing with no card in is harmless.
void remove_card(const std::string& root) {
  ::unlink((root + "/dev/mmcblk0").c_str());
  ::unlink((root + "/sdcard/game/QVZ75_test.txt").c_str());
}

void stage_console(const std::string& root) {
  const std::string images = root + kImages;
  make_dirs(images);
  write_planes_png(images + "game_ground.png", ground(), {2, 8});
  // Ten games, each with an icon PNG and a preview JPEG.
  for (int n = 0; n < 10; ++n) {
    write_planes_png(images + "game_" + std::to_string(n) + ".png", icon(n), {6, 8});
    write_jpeg(images + "game" + std::to_string(n) + "_prev.jpg", preview(n));
  }
  const std::string music = root + kMusic;
  make_dirs(music);
  // Each tone holds a distinct byte, so played.raw shows which tone played.
  write_tone(music + "menu_change.wav", 0x31);
  write_tone(music + "select_ding.wav", 0x52);
  make_dirs(root + "/data");
  write_script(root, "/data/start.sh");
  write_script(root, "/data/start1.sh");
  // The scripts cat this file, so the log shows the mode the launcher left before starting a game.
  write_file(root + "/sys/devices/platform/usb_control/key_mode", "0\n");
  write_file(root + "/proc/sys/vm/drop_caches", "");
  make_dirs(root + "/var/cache/zirurez");
}

bool hold_games(const std::string& root) {
  // EEXIST counts as success, so holding twice is fine; an existing non-FIFO file at that path
  // also returns true.
  return ::mkfifo((root + "/game.hold").c_str(), 0600) == 0 || errno == EEXIST;
}

bool end_game(const std::string& root) {
  // Opening a FIFO for writing blocks until a script opens it for reading; with no FIFO the open
  // fails and false comes back.
  const int fd = ::open((root + "/game.hold").c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::write(fd, "\n", 1) == 1;
  // Close is checked even after a failed write, and both must succeed.
  return ::close(fd) == 0 && ok;
}

void release_games(const std::string& root) { ::unlink((root + "/game.hold").c_str()); }

std::vector<std::string> games_log(const std::string& root) {
  std::vector<std::string> lines;
  std::istringstream in(read_file(root + "/games.log"));
  for (std::string line; std::getline(in, line);)
    lines.push_back(line.compare(0, root.size(), root) == 0 ? line.substr(root.size()) : line);
  return lines;
}

std::string key_mode(const std::string& root) {
  return read_file(root + "/sys/devices/platform/usb_control/key_mode");
}

std::vector<std::string> tone_env(const std::string& root) {
  // ZR_HOST_ALSA_CONF is a string literal joined at compile time.
  return {"ALSA_CONFIG_PATH=" ZR_HOST_ALSA_CONF, "ZIRUREZ_ALSA_FILE=" + root + "/played.raw"};
}

// root_var_ is declared before composer_, so ZIRUREZ_ROOT is set while the composer is built and
// outlives it on destruction.
frame_composer::frame_composer(const std::string& root)
    : root_var_("ZIRUREZ_ROOT", root), composer_(std::make_unique<screens::composer>(root)) {}

// Defaulted here, where screens::composer is a complete type, as the unique_ptr needs to delete
// it.
frame_composer::~frame_composer() = default;

std::string frame_difference(const std::optional<drmdouble::ScreenFrame>& shown,
                             const frame_words& want) {
  if (!shown) return "nothing on the plane";
  // A size mismatch, of the plane or of want, is reported as the shown frame's size, with no pixel
  // comparison.
  if (shown->width != unsigned(kFrameW) || shown->height != unsigned(kFrameH) ||
      want.size() != std::size_t(kFrameW) * kFrameH)
    return "frame of " + std::to_string(shown->width) + "x" + std::to_string(shown->height);
  std::size_t differ = 0;
  std::string first;
  for (int y = 0; y < kFrameH; ++y) {
    for (int x = 0; x < kFrameW; ++x) {
      // The top byte is masked off on both sides, as X is ignored.
      const uint32_t got = shown->pixel(x, y) & 0xFFFFFFu;
      const uint32_t exp = want[std::size_t(y) * kFrameW + x] & 0xFFFFFFu;
      if (got == exp) continue;
      // Only the first differing pixel is described, in hex; counting goes on to the end.
      if (differ++ == 0) {
        std::ostringstream s;
        s << "(" << x << "," << y << ") shows " << std::hex << got << " for " << exp;
        first = s.str();
      }
    }
  }
  // An empty string means the frames match.
  return differ ? first + ", " + std::to_string(differ) + " pixels differ" : "";
}

std::vector<uint32_t> shown_words(const std::optional<drmdouble::ScreenFrame>& shown) {
  std::vector<uint32_t> words;
  if (!shown) return words;
  words.reserve(std::size_t(shown->width) * shown->height);
  // Row-major, at the plane's own size, which may differ from kFrameW x kFrameH.
  for (uint32_t y = 0; y < shown->height; ++y)
    for (uint32_t x = 0; x < shown->width; ++x) words.push_back(shown->pixel(x, y));
  return words;
}

std::string frame_difference(const std::optional<drmdouble::ScreenFrame>& shown,
                             const screens::reference_screen& want) {
  if (!shown) return "nothing on the plane";
  return screens::difference(shown_words(shown), want);
}

}  // namespace zr::test
