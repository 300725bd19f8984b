#include "host/makers/sample_console/console.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include "base/unique_fd.h"
#include "host/makers/fontgen/psf.h"
#include "host/makers/fontgen/wide_glyph_file.h"
#include "host/makers/png_write/png_write.h"
#include "host/makers/sample_console/art.h"
#include "host/makers/wav_header/wav_header.h"
#include "sound/wav_parser.h"
#include "storage/para_format.h"
#include "text/font_builtin.h"

namespace zr::sample {

// The list is built on the first call and shared by reference after that.
const std::vector<menu_game>& menu_games() {
  static const std::vector<menu_game> games = {
      {"Comet Courier", "Parcels across a sky full of comets"},
      {"Mossbridge Quest", "A knight, a frog and nine bridges"},
      {"Reef Runner", "Race the current through coral canyons"},
      {"Neon Drift", "Night streets, one more lap"},
      {"Lantern Pass", "Carry the light over the mountain"},
      {"Frostfang Peaks", "Climb where the snow never melts"},
      {"Ember Lanes", "Five lanes, one volcano, no brakes"},
      {"Skytinker", "Build a flying machine from scrap"},
      {"Dune Sprinter", "The desert rally of a thousand dunes"},
      {"Starlit Harbour", "Fish, trade and sail by starlight"},
  };
  return games;
}

// write_browser writes one small file per entry, but only entries in "/sdcard/game" also get a
// preview picture.
const std::vector<game_file>& card_games() {
  static const std::vector<game_file> files = {
      {"/sdcard/games_list", "Brindlewhisk.nes"},
      {"/sdcard/games_list", "Kestoval Run.sfc"},
      {"/sdcard/games_list", "Mirrowfen.gba"},
      {"/sdcard/games_list", "Tazzlecrank.smd"},
      {"/sdcard/games_list", "Orbuline.gb"},
      {"/sdcard/games_list", "Vantorel.nes"},
      {"/sdcard/games_list", "Gloamtrice.gen"},
      {"/sdcard/games_list", "Hobbleferry.gbc"},
      {"/sdcard/games_list", "Jubbleknot.a26"},
      {"/sdcard/games_list", "Lantermoss.sfc"},
      {"/sdcard/games_list", "Pocket Orbit.nes"},
      {"/sdcard/games_list", "Cinder Alley.zip"},
      {"/sdcard/games_list", "Marble Monsoon.gg"},
      {"/sdcard/games_list", "Tidal Bloom.a78"},
      // Names as real cards hold them: region and revision tags, a title
      // mark far along, letters beyond ASCII.
      {"/sdcard/games_list", "Sulkmoth Chronicles, The - Lanterns of the Low Marsh (Europe) (En,Fr,De) (Rev 1).sfc"},
      {"/sdcard/games_list", "Tumbleweed Derby - Championship Edition (USA, Europe) (Beta 2).gba"},
      {"/sdcard/games_list", "Cr\u00eape Caf\u00e9 \u2014 \u00c9dition Sp\u00e9ciale (France).nes"},
      // Names beyond Latin-1: Latin Extended-A, Greek, Cyrillic, kana,
      // ideographs, Hangul, and one with its accents as separate marks.
      {"/sdcard/games_list", "\u0141\u0105kowa \u015acie\u017cka (Poland).gba"},
      {"/sdcard/games_list", "\u03a4\u03b1\u03be\u03af\u03b4\u03b9 \u03c3\u03c4\u03bf\u03bd \u038c\u03bb\u03c5\u03bc\u03c0\u03bf.sfc"},
      {"/sdcard/games_list", "\u0401\u0436\u0438\u043a \u0438 \u0437\u0432\u0451\u0437\u0434\u044b.nes"},
      {"/sdcard/games_list", "\u307b\u3057\u306e\u304b\u3051\u3089.gb"},
      {"/sdcard/games_list", "\u5b9d\u77f3\u4e4b\u8def - \u7ea2.nes"},
      {"/sdcard/games_list", "\ubc14\ub2e4\uc758 \ub178\ub798.gba"},
      {"/sdcard/games_list", "Ne\u0301buleuse Re\u0301ve\u0301e.nes"},
      {"/sdcard/games_list/Puzzle Corner", "Quorvane.nes"},
      {"/sdcard/games_list/Puzzle Corner", "Rindlebrook.gba"},
      {"/sdcard/games_list/Puzzle Corner", "Tile Tumble.gb"},
      {"/sdcard/games_list/Two Players", "Nackleby Dash.smc"},
      {"/sdcard/games_list/Two Players", "Yarrowgast.bin"},
      {"/sdcard/games_list/Two Players", "Paddle Pals.a26"},
      {"/sdcard/game", "Comet Courier.nes"},
      {"/sdcard/game", "Reef Runner.gba"},
      {"/sdcard/game", "Skytinker.sfc"},
      {"/sdcard/game", "Ember Lanes.smd"},
      {"/sdcard/game", "Dune Sprinter.gbc"},
      {"/sdcard/game", "Pemberquay.nes"},
      {"/sdcard/game", "Comet Courier Deluxe - Parcels of the Outer Rim (Japan) (En) (Rev 2).nes"},
      {"/sdcard/game", "Mossbridge Quest \u2013 Nine Bridges (Europe).sfc"},
      {"/sdcard/game", "\u30dd\u30d7\u30e9\u306e\u68ee.gb"},
      {"/sdcard/game", "\u0415\u0308\u0436\u0438\u043a \u0432 \u0442\u0443\u043c\u0430\u043d\u0435.nes"},
  };
  return files;
}

namespace {

// An absolute path inside the console; the writer puts the root before it, as it does for every
// other path.
constexpr const char* kImages = "/usr/share/zirurez/res/images/";

// Every path it takes starts with '/' and is relative to the root. After the first failure, its
// directory, file and picture writes return without touching the disk.
class writer {
 public:
  writer(std::string root, std::string& error) : root_(std::move(root)), error_(error) {}

  bool ok() const { return ok_; }

  std::string at(const std::string& path) const { return root_ + path; }

  // Creates, top down, each prefix of root + path that ends just before a '/', then the whole
  // path, and treats EEXIST as success. Example: root "/tmp/r" and "/a/b" give mkdir of "/tmp",
  // "/tmp/r", "/tmp/r/a" and "/tmp/r/a/b". Starting at 1 skips the empty prefix before a leading
  // '/'.
  void dirs(const std::string& path) {
    if (!ok_) return;
    std::string p = at(path);
    for (std::size_t i = 1; i <= p.size(); ++i) {
      if (i < p.size() && p[i] != '/') continue;
      const std::string part = p.substr(0, i);
      if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return fail(part, std::strerror(errno));
    }
  }

  // Drops the last component; for a top-level file such as "/games.log", rfind gives 0, so only
  // the root itself is made.
  void parent(const std::string& path) { dirs(path.substr(0, path.rfind('/'))); }

  void text(const std::string& path, const std::string& body, mode_t mode = 0644) {
    bytes(path, body.data(), body.size(), mode);
  }

  void bytes(const std::string& path, const void* data, std::size_t n, mode_t mode = 0644) {
    parent(path);
    if (!ok_) return;
    const std::string p = at(path);
    // A script replaced while a shell reads it must not change under it.
    ::unlink(p.c_str());
    unique_fd fd(::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
    // A short write is a failure as well as a failed open.
    if (!fd.valid() || ::write(fd.get(), data, n) != static_cast<ssize_t>(n))
      return fail(p, std::strerror(errno));
    ::fchmod(fd.get(), mode);
  }

  // `write` gets the full path and returns false on failure; only this generic message is recorded
  // for it.
  template <typename Fn>
  void picture(const std::string& path, Fn&& write) {
    parent(path);
    if (ok_ && !write(at(path))) fail(at(path), "cannot write the picture");
  }

  void png(const std::string& path, const canvas& c, bool alpha) {
    picture(path, [&](const std::string& p) { return alpha ? write_png_rgba(p, c) : write_png_rgb(p, c); });
  }
  void jpeg(const std::string& path, const canvas& c) {
    picture(path, [&](const std::string& p) { return write_jpeg(p, c); });
  }

  // Only the first failure is kept, so `error_` names the first file that went wrong.
  void fail(const std::string& what, const char* why) {
    if (!ok_) return;
    ok_ = false;
    error_ = what + ": " + why;
  }

 private:
  std::string root_;
  // The caller's string, which must outlive the writer.
  std::string& error_;
  bool ok_ = true;
};

// Ten slots: an opaque background, icons with alpha as PNG and previews as JPEG; slot 3, for
// example, gives "game_3.png" and "game3_prev.jpg".
void write_menu(writer& w) {
  const std::string images = kImages;
  w.png(images + "game_ground.png", menu_background(), false);
  for (int n = 0; n < 10; ++n) {
    w.png(images + "game_" + std::to_string(n) + ".png", menu_icon(n), true);
    w.jpeg(images + "game" + std::to_string(n) + "_prev.jpg", menu_preview(n));
  }
}

void write_browser(writer& w) {
  const std::string images = kImages;
  w.jpeg(images + "local_games_bg.jpg", local_games_background());
  w.png(images + "background.png", sd_background(), false);
  w.png(images + "list_sel.png", selection_bar(), true);
  for (int i = 0; i < 2; ++i) {
    // Each mark comes in two versions, suffixed _0 and _1, chosen by brand_mark's second argument.
    w.png(images + "brand_r_" + std::to_string(i) + ".png", brand_mark(false, i == 1), true);
    w.png(images + "brand_tm_" + std::to_string(i) + ".png", brand_mark(true, i == 1), true);
  }
  w.jpeg(images + "local_games_prev.jpg", local_games_preview_page(false));
  w.jpeg(images + "vantorel_prev.jpg", local_games_preview_page(true));
  for (const game_file& g : card_games()) {
    // Each card file holds only one line naming it.
    const std::string body = "sample game image: " + g.name + "\n";
    w.text(g.folder + "/" + g.name, body);
    if (g.folder != "/sdcard/game") continue;
    // The browser looks for the name less its last three characters, + "png".
    const std::string title = g.name.substr(0, g.name.rfind('.'));
    w.png("/usr/share/game/" + g.name.substr(0, g.name.size() - 3) + "png",
          card_game_preview(title), false);
  }
  // Not a game: the browser leaves it out.
  w.text("/sdcard/games_list/notes.txt", "Sample card: games for the console's browser.\n");
}

// Five keys in two states give ten pictures, such as "up_0.png" and "up_1.png".
void write_key_test(writer& w) {
  const std::string images = kImages;
  for (const char* kind : {"up", "down", "left", "right", "button"}) {
    for (int lit = 0; lit < 2; ++lit)
      w.png(images + kind + "_" + std::to_string(lit) + ".png", key_picture(kind, lit == 1), true);
  }
}

// A chime: a few sine partials under a quick attack and an exponential decay.
std::vector<int16_t> chime(const std::vector<double>& notes, double note_s, double decay_s) {
  // Samples per second; write_tone gives the same rate to the WAV header.
  constexpr int kRate = 22050;
  // One note slot per note, plus the decay. select_ding's two notes at 0.07 s with a 0.25 s decay
  // give (0.14 + 0.25) × 22050 = 8599 samples; menu_change gives 0.09 × 22050 = 1984.
  const std::size_t n = std::size_t((note_s * double(notes.size()) + decay_s) * kRate);
  std::vector<double> mixed(n, 0);
  for (std::size_t k = 0; k < notes.size(); ++k) {
    // Note k starts k × note_s seconds in and rings to the end of the buffer; select_ding's second
    // note starts at sample 1543.
    const std::size_t start = std::size_t(note_s * double(k) * kRate);
    for (std::size_t i = start; i < n; ++i) {
      const double t = double(i - start) / kRate;
      // A linear rise over 4 ms, then a decay with time constant decay_s / 3. By decay_s after its
      // start a note is down to about e^-3, some 5 % of its peak.
      const double env = std::min(1.0, t / 0.004) * std::exp(-t / (decay_s / 3));
      const double f = notes[k];
      // A fundamental plus the second and third harmonics at 0.3 and 0.1, so one note's sum is at
      // most 1.4 in size.
      mixed[i] += env * (std::sin(2 * M_PI * f * t) + 0.3 * std::sin(4 * M_PI * f * t) +
                         0.1 * std::sin(6 * M_PI * f * t));
    }
  }
  std::vector<int16_t> out(n);
  // The division by 1.4 puts one note's largest sum at 35 % of full scale; two overlapping notes
  // stay within 70 %.
  for (std::size_t i = 0; i < n; ++i) out[i] = int16_t(std::lround(mixed[i] * 0.35 * 32767 / 1.4));
  return out;
}

// Writes a mono, 16-bit, 22050 Hz header and then the samples through one descriptor. Unlike
// writer::bytes, it truncates the file in place instead of unlinking it first.
void write_tone(writer& w, const std::string& path, const std::vector<int16_t>& samples) {
  w.parent(path);
  if (!w.ok()) return;
  const std::string p = w.at(path);
  unique_fd fd(::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  // The data chunk's size in bytes; 8599 samples give 17198.
  const uint32_t bytes = uint32_t(samples.size() * sizeof(int16_t));
  const wav_container header = wavheader::pcm_header(1, 22050, 16, bytes);
  if (!fd.valid() || WAV_WriteHeader(fd.get(), &header) != 0 ||
      ::write(fd.get(), samples.data(), bytes) != static_cast<ssize_t>(bytes))
    w.fail(p, "cannot write the tone");
}

// The 18 x 32 font: 96 cells a row, regular over bold, from the console's
// Terminus fonts when the system has them, else the built-in strip enlarged.
std::vector<unsigned char> font_strip() {
  // The cells hold codes 0x20 to 0x7F at one byte per pixel, in a 1728 × 64 strip with regular on
  // top and bold below. 'A' (0x41) is cell 33 and starts at x = 594.
  constexpr int kCw = 18, kCh = 32, kCells = 96, kW = kCw * kCells;
  std::vector<unsigned char> out(std::size_t(kW) * kCh * 2, 0);
  std::string err;
  const auto regular = fontgen::read_psf("/usr/share/consolefonts/Lat15-Terminus32x16.psf.gz", err);
  const auto bold = fontgen::read_psf("/usr/share/consolefonts/Lat15-TerminusBold32x16.psf.gz", err);
  // Both fonts must load; if either fails, the fallback draws both rows.
  if (regular && bold) {
    for (int row = 0; row < 2; ++row) {
      for (int c = 0; c < kCells; ++c) {
        // The cell is kCw bytes per row, and each row is copied into its place in the strip.
        const auto cell = fontgen::render_cell(row ? *bold : *regular, uint32_t(0x20 + c), kCw, kCh);
        for (int y = 0; y < kCh; ++y)
          std::memcpy(&out[(std::size_t(row) * kCh + y) * kW + std::size_t(c) * kCw],
                      &cell[std::size_t(y) * kCw], kCw);
      }
    }
    return out;
  }
  canvas strip(kW, kCh * 2);
  for (int c = 0; c < kCells; ++c) {
    const char ch[2] = {char(0x20 + c), 0};
    // The regular row at y 0 and the bold row at y 32 use the same glyph; a second bold stroke one
    // pixel to the right thickens it.
    strip.text(ch, c * kCw, 0, 1.75, {255, 255, 255, 1});
    strip.text(ch, c * kCw, kCh, 1.75, {255, 255, 255, 1});
    strip.text(ch, c * kCw + 1, kCh, 1.75, {255, 255, 255, 1});  // bold: struck twice
  }
  // rgb8 gives three bytes per pixel, so rgb[i * 3] is pixel i's red; the strip has as many pixels
  // as `out` has bytes.
  const std::vector<unsigned char> rgb = strip.rgb8();
  // Whole pixels only, as the console fonts have: text drawn twice stays the same.
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = rgb[i * 3] >= 128 ? 255 : 0;
  return out;
}

// One byte per pixel, so the stride equals the width of 1728; colour type 0 is PNG greyscale.
void write_font(writer& w) {
  const std::string path = "/usr/share/zirurez/res/font/18x32.png";
  const std::vector<unsigned char> px = font_strip();
  pngwrite::PngPicture pic;
  pic.width = 18 * 96;
  pic.height = 64;
  pic.color_type = 0;
  pic.rows = px.data();
  pic.stride = pic.width;
  w.picture(path, [&](const std::string& p) { return pngwrite::write_png_file(p, pic); });
}

// The glyph file for kana, CJK and Hangul, from Debian's unifont when the
// system has it; without it those names show as "?".
void write_wide_glyphs(writer& w) {
  constexpr const char* kHex = "/usr/share/unifont/unifont.hex";
  // Without a readable unifont file, nothing is written and nothing fails.
  if (::access(kHex, R_OK) != 0) return;
  std::string error;
  // On failure only the writer's generic picture message is recorded; the detail in `error` stays
  // here.
  w.picture("/usr/share/zirurez/res/font/wide.glyphs",
            [&](const std::string& p) { return fontgen::write_wide_glyphs(kHex, p, error).has_value(); });
}

// Each stand-in finds the root from its own path, logs how it was called and
// the key mode, and stays a moment as a game would; while "<root>/game.hold"
// is a named pipe, until a line is written to it, so that a tool can look at
// the launcher while the game runs and end the game when it is done.
// On the PC's display double (its state file named in ZR_DRMDOUBLE_STATE)
// the stand-in also puts its own frame into the buffer on the plane, as a
// game drawing to the display would.
std::string stand_in(const std::string& name, const std::string& up) {
  // `up` climbs from the script's folder to the root: ".." from "/data", "../.." from "/usr/bin".
  // Reading game.hold blocks until a line arrives; without the pipe, ZR_SAMPLE_GAME_SECONDS,
  // default 1, sets the wait.
  return "#!/bin/sh\n"
         "# Sample console: stands in for " + name + ".\n"
         "root=$(cd \"$(dirname \"$0\")/" + up + "\" && pwd)\n"
         "echo \"" + name + " $* key_mode=$(cat \"$root/sys/devices/platform/usb_control/key_mode\" 2>/dev/null)\" >> \"$root/games.log\"\n"
         "frame=$root/usr/share/sample/game_running.bgrx\n"
         "state=${ZR_DRMDOUBLE_STATE:-}\n"
         "if [ -n \"$state\" ] && [ -s \"$state\" ] && [ -f \"$frame\" ]; then\n"
         "  size=$(od -An -tu4 -j16 -N12 \"$state\" | tr -s ' ' ' ')\n"
         "  offset=$(od -An -tu8 -j32 -N8 \"$state\" | tr -d ' ')\n"
         "  if [ \"$size\" = \" 1280 720 5120\" ]; then\n"
         "    dd if=\"$frame\" of=\"$state\" bs=65536 oflag=seek_bytes seek=\"$offset\" conv=notrunc status=none\n"
         "  fi\n"
         "fi\n"
         "if [ -p \"$root/game.hold\" ]; then\n"
         "  read _ < \"$root/game.hold\"\n"
         "else\n"
         "  sleep \"${ZR_SAMPLE_GAME_SECONDS:-1}\"\n"
         "fi\n";
}

// The stand-ins' frame as the display's words lie: B, G, R, X.
void write_game_frame(writer& w) {
  // Converted pixel by pixel: RGB (10, 20, 30) becomes the bytes 30, 20, 10, 255.
  const std::vector<unsigned char> rgb = game_running().rgb8();
  std::vector<unsigned char> bgrx(rgb.size() / 3 * 4);
  for (std::size_t i = 0; i < rgb.size() / 3; ++i) {
    bgrx[i * 4 + 0] = rgb[i * 3 + 2];
    bgrx[i * 4 + 1] = rgb[i * 3 + 1];
    bgrx[i * 4 + 2] = rgb[i * 3 + 0];
    bgrx[i * 4 + 3] = 0xFF;
  }
  w.bytes("/usr/share/sample/game_running.bgrx", bgrx.data(), bgrx.size());
}

void write_system(writer& w, const write_options& o) {
  w.text("/etc/version",
         "Model: ZR-2 Pocket\n"
         "Date code: 2026-11-20\n"
         "System: 1.4.2 (sample)\n"
         "PCBA: rev C\n"
         "Launcher: 1.0\n"
         "  9f3c27ab built for the sample console\n");
  // para_encode's record is written as raw bytes.
  const para_data counters{12, 11, 1, 2};
  const auto rec = para_encode(counters);
  w.bytes("/data/parameter", rec.data(), rec.size());
  w.text("/data/start.sh", stand_in("start.sh", ".."), 0755);
  w.text("/data/start1.sh", stand_in("start1.sh", ".."), 0755);
  w.text("/usr/bin/retroarch", stand_in("retroarch", "../.."), 0755);
  w.text("/usr/bin/ffplay", stand_in("ffplay", "../.."), 0755);
  w.text("/usr/share/lib/qvz66.cfg", "# sample emulator configuration\nvideo_fullscreen = \"true\"\n");
  w.text("/usr/share/lib/nestopia_libretro.so", "sample emulator core\n");
  w.text("/sys/devices/platform/usb_control/key_mode", "0\n");
  // An ordinary empty file under the root.
  w.text("/proc/sys/vm/drop_caches", "");
  w.dirs("/dev/input");
  w.dirs("/tmp");
  // The launcher's picture cache, empty: its first start writes it.
  w.dirs("/var/cache/zirurez");
  w.text("/games.log", "");
  const std::string marker = "/sdcard/game/QVZ75_test.txt";
  const std::string card = "/dev/mmcblk0";
  // Without factory, both files are removed, so a root first written with --factory loses them;
  // unlink errors such as a missing file are ignored.
  if (o.factory) {
    w.text(marker, "factory test card\n");
    w.text(card, "");
  } else {
    ::unlink(w.at(marker).c_str());
    ::unlink(w.at(card).c_str());
  }
}

}  // namespace

// Makes the root first. Once a part fails, the later parts write nothing, and the result is the
// writer's state.
bool write_console(const std::string& root, const write_options& options, std::string& error) {
  writer w(root, error);
  w.dirs("");
  write_system(w, options);
  write_font(w);
  write_wide_glyphs(w);
  // One note with a 0.09 s decay: 1984 samples.
  write_tone(w, "/usr/local/share/zirurez/res/music/menu_change.wav", chime({1318.5}, 0.0, 0.09));
  // Two notes 0.07 s apart with a 0.25 s decay: 8599 samples.
  write_tone(w, "/usr/local/share/zirurez/res/music/select_ding.wav",
             chime({1046.5, 1568.0}, 0.07, 0.25));
  write_menu(w);
  write_browser(w);
  write_key_test(w);
  write_game_frame(w);
  // The splash, opaque, on the card.
  w.png("/sdcard/zirurez/vididu.png", splash(), false);
  return w.ok();
}

}  // namespace zr::sample
