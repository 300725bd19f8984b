#include "tests/support/console_stage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <sstream>

#include "display/fb_display.h"
#include "image/compose.h"
#include "image/processdisp.h"
#include "host/wav_header/wav_header.h"
#include "sound/wav_parser.h"
#include "tests/support/picture_files.h"
#include "tests/support/test_support.h"

namespace zr::test {

namespace {

constexpr const char* kImages = "/usr/share/zirurez/res/images/";
constexpr const char* kMusic = "/usr/local/share/zirurez/res/music/";

unsigned char byte(double v) { return static_cast<unsigned char>(std::clamp(v, 0.0, 255.0)); }

// A dusk gradient with a floor band, as a menu backdrop.
Planes ground() {
  Planes p;
  p.width = kFrameW;
  p.height = kFrameH;
  p.rgb.resize(std::size_t(kFrameW) * kFrameH * 3);
  for (int y = 0; y < kFrameH; ++y) {
    for (int x = 0; x < kFrameW; ++x) {
      unsigned char* c = &p.rgb[(std::size_t(y) * kFrameW + x) * 3];
      const double t = double(y) / kFrameH;
      c[0] = byte(30 + 60 * t + 20 * std::sin(x / 90.0));
      c[1] = byte(20 + 40 * t);
      c[2] = byte(90 - 40 * t + (y > 600 ? 40 : 0));
    }
  }
  return p;
}

// Transparent but for game n's slot, which glows with alpha running from the
// edge inwards, so the blend is exercised on every step.
Planes icon(int n) {
  Planes p;
  p.width = kFrameW;
  p.height = kFrameH;
  p.rgb.assign(std::size_t(kFrameW) * kFrameH * 3, 0);
  p.alpha.assign(std::size_t(kFrameW) * kFrameH, 0);
  const int* r = game_icon_rect[n];
  const int w = r[2], h = std::max(r[3], 190);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const std::size_t i = std::size_t(r[1] + y) * kFrameW + (r[0] + x);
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
  for (std::size_t i = 0; i < p.rgb.size(); i += 3) p.rgb[i] = byte(p.rgb[i] / 2 + 12 * n);
  return p;
}

// 400 bytes of one value behind the header, so each tone can be told apart.
void write_tone(const std::string& path, unsigned char value) {
  const wav_container header = wavheader::pcm_header(1, 8000, 8, 400);
  const std::vector<unsigned char> data(400, value);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  if (WAV_WriteHeader(fd, &header) == 0) {
    [[maybe_unused]] const ssize_t n = ::write(fd, data.data(), data.size());
  }
  ::close(fd);
}

void write_script(const std::string& root, const std::string& name) {
  const std::string log = root + "/games.log";
  const std::string text = "#!/bin/sh\necho \"$0 $* key_mode=$(cat '" + root +
                           "/sys/devices/platform/usb_control/key_mode')\" >> '" + log +
                           "'\nif [ -p '" + root + "/game.hold' ]; then read _ < '" + root + "/game.hold'; fi\n";
  write_file(root + name, text);
  ::chmod((root + name).c_str(), 0755);
}

}  // namespace

void stage_console(const std::string& root) {
  const std::string images = root + kImages;
  make_dirs(images);
  write_planes_png(images + "game_ground.png", ground(), {2, 8});
  for (int n = 0; n < 10; ++n) {
    write_planes_png(images + "game_" + std::to_string(n) + ".png", icon(n), {6, 8});
    write_jpeg(images + "game" + std::to_string(n) + "_prev.jpg", preview(n));
  }
  const std::string music = root + kMusic;
  make_dirs(music);
  write_tone(music + "menu_change.wav", 0x31);
  write_tone(music + "select_ding.wav", 0x52);
  make_dirs(root + "/data");
  write_script(root, "/data/start.sh");
  write_script(root, "/data/start1.sh");
  write_file(root + "/sys/devices/platform/usb_control/key_mode", "0\n");
  write_file(root + "/proc/sys/vm/drop_caches", "");
}

bool hold_games(const std::string& root) {
  return ::mkfifo((root + "/game.hold").c_str(), 0600) == 0 || errno == EEXIST;
}

bool end_game(const std::string& root) {
  const int fd = ::open((root + "/game.hold").c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::write(fd, "\n", 1) == 1;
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
  return {"ALSA_CONFIG_PATH=" ZR_HOST_ALSA_CONF, "ZIRUREZ_ALSA_FILE=" + root + "/played.raw"};
}

frame_composer::frame_composer(const std::string& root) : images_(root + kImages) {
  drmdouble::reset();
  drmdouble::configure(drmdouble::single_output());
  initfb();
  load_image((images_ + "game_ground.png").c_str(), &game_ground_bmap, 0, 0, 1);
  for (int n = 0; n < 10; ++n)
    load_image((images_ + "game_" + std::to_string(n) + ".png").c_str(), &game_icon_bmap[n], 0, 0, 1);
}

frame_composer::~frame_composer() {
  unload_image(&game_ground_bmap);
  for (bmap& b : game_icon_bmap) unload_image(&b);
  CaptureStdout quiet;
  deinitfb();
}

namespace {
frame_words frame_copy() {
  if (!g_fb.buffer) return {};
  return frame_words(g_fb.buffer, g_fb.buffer + std::size_t(g_fb.width) * g_fb.height);
}
}  // namespace

frame_words frame_composer::menu(int highlighted) const {
  drawfullscreen(&game_ground_bmap);
  drawrect(&game_icon_bmap[highlighted]);
  return frame_copy();
}

frame_words frame_composer::preview(int game) const {
  preshowpage((images_ + "game" + std::to_string(game) + "_prev.jpg").c_str());
  return frame_copy();
}

std::string frame_difference(const std::optional<drmdouble::ScreenFrame>& shown,
                             const frame_words& want) {
  if (!shown) return "nothing on the plane";
  if (shown->width != unsigned(kFrameW) || shown->height != unsigned(kFrameH) ||
      want.size() != std::size_t(kFrameW) * kFrameH)
    return "frame of " + std::to_string(shown->width) + "x" + std::to_string(shown->height);
  std::size_t differ = 0;
  std::string first;
  for (int y = 0; y < kFrameH; ++y) {
    for (int x = 0; x < kFrameW; ++x) {
      const uint32_t got = shown->pixel(x, y) & 0xFFFFFFu;
      const uint32_t exp = want[std::size_t(y) * kFrameW + x] & 0xFFFFFFu;
      if (got == exp) continue;
      if (differ++ == 0) {
        std::ostringstream s;
        s << "(" << x << "," << y << ") shows " << std::hex << got << " for " << exp;
        first = s.str();
      }
    }
  }
  return differ ? first + ", " + std::to_string(differ) + " pixels differ" : "";
}

}  // namespace zr::test
