// zr_sim ROOT [--scale N] [--shot FILE]: the launcher on the console root ROOT
// under the DRM device double, its plane shown live in a window. Window keys
// become evdev records on the root's named-pipe key devices (held keys
// autorepeat as the kernel's do); function keys insert and take out the SD
// card, add and remove an input device, and save the window as a PNG.
// The uevents go out on the current network namespace's bus: run it in a
// namespace of its own. Exit status 0 when the window was closed, 1 when the
// launcher could not run, 2 on bad use.
#include <SDL.h>
#include <linux/input-event-codes.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <vector>
#include <string>

#include "host/doubles/keys/key_script.h"
#include "host/doubles/uevent/uevent_bus.h"
#include "host/runs/console_screens/console_run.h"
#include "input/key_codes.h"

namespace {

using clock_type = std::chrono::steady_clock;

constexpr int kKeySlot = 0;    // the console's own keys
constexpr int kExtraSlot = 5;  // the device F3 and F4 plug in and out

constexpr char kTitle[] =
    "zirurez sim - arrows: d-pad  A B X Y: A B X Y  Q W: L R  1 2: L2 R2  Enter: Start  "
    "Backspace: Select  F1/F2: card in/out  F3/F4: pad in/out  F12: screenshot";

// The window's keyboard layout on the console's keys.
struct window_key {
  SDL_Keycode window;
  uint16_t code;
};
constexpr window_key kLayout[] = {
    {SDLK_UP, KEY_UP},       {SDLK_DOWN, KEY_DOWN},       {SDLK_LEFT, KEY_LEFT},
    {SDLK_RIGHT, KEY_RIGHT}, {SDLK_a, KEY_A},             {SDLK_b, KEY_B},
    {SDLK_x, BTN_NORTH},     {SDLK_y, BTN_WEST},          {SDLK_s, BTN_SOUTH},
    {SDLK_q, BTN_TL},        {SDLK_w, BTN_TR},            {SDLK_1, BTN_TL2},
    {SDLK_2, BTN_TR2},       {SDLK_RETURN, BTN_START},    {SDLK_BACKSPACE, BTN_SELECT},
};

// A key the launcher never looks at would make a window key that does nothing.
constexpr bool only_system_keys() {
  for (const window_key& w : kLayout)
    if (std::none_of(zr::kSystemKeys.begin(), zr::kSystemKeys.end(),
                     [&](const zr::key_name& k) { return k.code == w.code; }))
      return false;
  return true;
}
static_assert(only_system_keys());

uint16_t evdev_code(SDL_Keycode k) {
  for (const window_key& w : kLayout)
    if (w.window == k) return w.code;
  return 0;
}

struct held_key {
  clock_type::time_point pressed;
  int repeats = 0;
};

class simulator {
 public:
  simulator(std::string root, std::string shot) : root_(std::move(root)), shot_(std::move(shot)), keys_(root_) {}

  bool start(int scale) {
    if (!keys_.add_all()) {
      std::fprintf(stderr, "zr_sim: cannot make the key devices under %s/dev/input\n", root_.c_str());
      return false;
    }
    const zr::screens::run_paths paths{ZR_LAUNCHER, ZR_DRM_DOUBLE_PRELOAD, ZR_HOST_ALSA_CONF};
    launcher_ = std::make_unique<zr::screens::console_process>(paths, root_, root_ + "/launcher.log");
    if (!launcher_->started()) return false;
    window_ = SDL_CreateWindow(kTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 1280 * scale / 2,
                               720 * scale / 2, 0);
    if (!window_) return sdl_failed("SDL_CreateWindow");
    renderer_ = SDL_CreateRenderer(window_, -1, 0);
    if (!renderer_) return sdl_failed("SDL_CreateRenderer");
    SDL_RenderSetLogicalSize(renderer_, 1280, 720);
    return true;
  }

  ~simulator() {
    if (texture_) SDL_DestroyTexture(texture_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
  }

  int run() {
    for (;;) {
      SDL_Event ev;
      while (SDL_PollEvent(&ev)) {
        if (ev.type == SDL_QUIT) return 0;
        if (ev.type == SDL_KEYDOWN && !ev.key.repeat) key_down(ev.key.keysym.sym);
        if (ev.type == SDL_KEYUP) key_up(ev.key.keysym.sym);
      }
      repeat_held();
      if (!launcher_->running()) {
        std::fprintf(stderr, "zr_sim: the launcher ended; its output is in %s/launcher.log\n", root_.c_str());
        return 1;
      }
      show_plane();
      if (shot_wanted_) save_shot();
      SDL_RenderPresent(renderer_);
      SDL_Delay(15);
    }
  }

 private:
  bool sdl_failed(const char* what) {
    std::fprintf(stderr, "zr_sim: %s: %s\n", what, SDL_GetError());
    return false;
  }

  void key_down(SDL_Keycode k) {
    switch (k) {
      case SDLK_F1: return card(true);
      case SDLK_F2: return card(false);
      case SDLK_F3: return pad(true);
      case SDLK_F4: return pad(false);
      case SDLK_F12: shot_wanted_ = true; return;
      default: break;
    }
    const uint16_t code = evdev_code(k);
    if (!code || held_.count(code)) return;
    held_[code] = {clock_type::now(), 0};
    keys_.press(kKeySlot, code);
  }

  void key_up(SDL_Keycode k) {
    const uint16_t code = evdev_code(k);
    if (!code || !held_.erase(code)) return;
    keys_.release(kKeySlot, code);
  }

  // The kernel's autorepeat: 250 ms after the press, then every 33 ms.
  void repeat_held() {
    const auto now = clock_type::now();
    for (auto& [code, h] : held_) {
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - h.pressed).count();
      while (ms >= zr::keys::kRepeatDelayMs + h.repeats * zr::keys::kRepeatPeriodMs) {
        keys_.write_key(kKeySlot, code, 2);
        ++h.repeats;
      }
    }
  }

  void card(bool in) {
    const std::string node = root_ + "/dev/mmcblk0";
    if (in) {
      std::ofstream(node).flush();
    } else {
      ::unlink(node.c_str());
    }
    if (!bus_.send(zr::uevent::card_message(in ? "add" : "remove")))
      std::fprintf(stderr, "zr_sim: the uevent was not sent\n");
    std::printf("zr_sim: card %s\n", in ? "inserted" : "taken out");
  }

  void pad(bool in) {
    if (in ? keys_.add(kExtraSlot) : keys_.remove(kExtraSlot))
      bus_.send(zr::uevent::input_message(in ? "add" : "remove", kExtraSlot));
    std::printf("zr_sim: input device %d %s\n", kExtraSlot, in ? "added" : "removed");
  }

  void show_plane() {
    const zr::screens::plane p = zr::screens::read_plane(launcher_->state_file());
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    if (p.words.empty()) return;
    if (!texture_ || int(p.width) != tex_w_ || int(p.height) != tex_h_) {
      if (texture_) SDL_DestroyTexture(texture_);
      texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                   int(p.width), int(p.height));
      tex_w_ = int(p.width), tex_h_ = int(p.height);
      SDL_RenderSetLogicalSize(renderer_, tex_w_, tex_h_);
    }
    SDL_UpdateTexture(texture_, nullptr, p.words.data(), int(p.width) * 4);
    SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
  }

  // What the window shows, read back from it.
  void save_shot() {
    shot_wanted_ = false;
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(renderer_, &w, &h);
    std::vector<uint32_t> words(std::size_t(w) * h);
    if (SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_RGB888, words.data(), w * 4) != 0 ||
        !zr::screens::write_words_png(shot_, words, uint32_t(w), uint32_t(h))) {
      std::fprintf(stderr, "zr_sim: no screenshot: %s\n", SDL_GetError());
      return;
    }
    std::printf("zr_sim: window saved as %s\n", shot_.c_str());
    std::fflush(stdout);
  }

  std::string root_, shot_;
  zr::keys::key_devices keys_;
  zr::uevent::sender bus_;
  std::unique_ptr<zr::screens::console_process> launcher_;
  std::map<uint16_t, held_key> held_;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  int tex_w_ = 0, tex_h_ = 0;
  bool shot_wanted_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  std::string root, shot;
  int half_scale = 2;  // in halves: 2 is 1:1
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--scale" && i + 1 < argc) {
      half_scale = int(std::atof(argv[++i]) * 2);
    } else if (a == "--shot" && i + 1 < argc) {
      shot = argv[++i];
    } else if (root.empty() && a[0] != '-') {
      root = a;
    } else {
      root.clear();
      break;
    }
  }
  if (root.empty() || half_scale < 1 || half_scale > 8) {
    std::fputs("usage: zr_sim ROOT [--scale 0.5..4] [--shot FILE]\n", stderr);
    return 2;
  }
  if (shot.empty()) shot = root + "/sim-screenshot.png";
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "zr_sim: SDL_Init: %s\n", SDL_GetError());
    return 1;
  }
  int status = 1;
  {
    simulator sim(root, shot);
    std::puts(kTitle);
    std::fflush(stdout);
    if (sim.start(half_scale)) status = sim.run();
  }
  SDL_Quit();
  return status;
}
