// zr_demo_tour OUT_DIR: runs the launcher on a freshly generated sample
// console under the DRM device double, with evdev keys on named pipes and
// uevents on a network namespace of its own, through every screen. Each
// screen must equal the frame composed here from the same files, or the one
// checked by eye for the screens drawn from names and texts; each is
// saved as OUT_DIR/NN-name.png, then all of them on OUT_DIR/contact-sheet.png.
// The launcher's output goes to OUT_DIR/launcher.log, the stand-ins' calls to
// OUT_DIR/games.log. Exit status 0 when every screen matched, 1 otherwise.
#include <linux/input-event-codes.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <thread>

#include "host/doubles/keys/key_script.h"
#include "host/doubles/uevent/uevent_bus.h"
#include "host/makers/sample_console/console.h"
#include "host/runs/console_screens/cache_states.h"
#include "host/runs/console_screens/console_run.h"
#include "host/runs/console_screens/expected_screens.h"
#include "host/runs/console_screens/sample_screens.h"
#include "host/runs/demo/sheet.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using zr::screens::frame_words;

class tour {
 public:
  tour(std::string root, std::string out) : root_(std::move(root)), out_(std::move(out)), keys_(root_) {}

  bool begin() {
    if (!keys_.add_all()) {
      std::fprintf(stderr, "tour: cannot make the key devices\n");
      return false;
    }
    return true;
  }

  void start(zr::screens::composer&) {
    const zr::screens::run_paths paths{ZR_LAUNCHER, ZR_DRM_DOUBLE_PRELOAD, ZR_HOST_ALSA_CONF};
    launcher_ = std::make_unique<zr::screens::console_process>(
        paths, root_, out_ + "/launcher.log", std::vector<std::string>{"ZR_SAMPLE_GAME_SECONDS=1.5"});
  }
  void stop() { launcher_.reset(); }

  void tap(uint16_t code, int times = 1) {
    for (int i = 0; i < times; ++i) keys_.tap(0, code);
  }
  void card(bool in) {
    const std::string node = root_ + "/dev/mmcblk0";
    if (in) {
      std::ofstream(node).flush();
    } else {
      ::unlink(node.c_str());
    }
    bus_.send(zr::uevent::card_message(in ? "add" : "remove"));
  }

  // Waits until the plane shows `want`, then saves it under `name`.
  void shot(const std::string& name, const std::string& caption, const frame_words& want) {
    take_shot(name, caption, [&](const std::vector<uint32_t>& shown) { return zr::screens::difference(shown, want); },
              &want);
  }
  // The same for a screen known by its hash.
  void shot(const std::string& name, const std::string& caption, const zr::screens::reference_screen& want) {
    take_shot(name, caption, [&](const std::vector<uint32_t>& shown) { return zr::screens::difference(shown, want); },
              nullptr);
  }

  int finish() {
    stop();
    std::error_code ec;
    fs::copy_file(root_ + "/games.log", out_ + "/games.log", fs::copy_options::overwrite_existing, ec);
    const std::string sheet = out_ + "/contact-sheet.png";
    if (!sheet_.write(sheet)) {
      std::fprintf(stderr, "tour: cannot write %s\n", sheet.c_str());
      return 1;
    }
    std::printf("tour: %d screens, %d differ; the contact sheet is %s\n", count_, failed_,
                sheet.c_str());
    return failed_ == 0 ? 0 : 1;
  }

  const std::string& root() const { return root_; }

 private:
  template <class Differs>
  void take_shot(const std::string& name, const std::string& caption, Differs differs, const frame_words* composed) {
    char file[128];
    std::snprintf(file, sizeof file, "%02d-%s.png", ++count_, name.c_str());
    zr::screens::plane p;
    std::string diff = "the launcher ended";
    const auto end = std::chrono::steady_clock::now() + 15s;
    while (std::chrono::steady_clock::now() < end && launcher_ && launcher_->running()) {
      p = zr::screens::read_plane(launcher_->state_file());
      diff = differs(p.words);
      if (diff.empty()) break;
      std::this_thread::sleep_for(20ms);
    }
    const std::string path = out_ + "/" + file;
    if (!p.words.empty()) zr::screens::write_words_png(path, p.words, p.width, p.height);
    if (diff.empty()) {
      std::printf("tour: %-34s %s\n", file, caption.c_str());
    } else {
      ++failed_;
      std::printf("tour: %-34s %s: DIFFERS: %s", file, caption.c_str(), diff.c_str());
      if (composed) {
        const std::string expected = out_ + "/" + file + ".expected.png";
        zr::screens::write_words_png(expected, *composed, 1280, 720);
        std::printf(" (expected: %s)", expected.c_str());
      }
      std::printf("\n");
    }
    sheet_.add(p.words, p.width, p.height, caption, diff.empty());
    std::fflush(stdout);
  }

  std::string root_, out_;
  zr::keys::key_devices keys_;
  zr::uevent::sender bus_;
  std::unique_ptr<zr::screens::console_process> launcher_;
  zr::demo::contact_sheet sheet_{"The sample console, screen by screen"};
  int count_ = 0, failed_ = 0;
};

// The browser's RIGHT: a page on, into a short last page at its first line,
// past the last page back to the same line of the first.
int page_right(int s, int n) {
  const int last = ((n - 1) / 10) * 10;
  if (s >= n - 1) return s % 10;
  if (s + 10 <= n - 1) return s + 10;
  return s < last ? last : s % 10;
}

int index_of(const std::vector<std::string>& names, const std::string& name) {
  const auto it = std::find(names.begin(), names.end(), name);
  return it == names.end() ? -1 : int(it - names.begin());
}

void run_tour(tour& t, zr::screens::composer& c) {
  namespace seen = zr::screens::sample_screens;
  t.start(c);
  t.shot("menu", "Main menu: game 1 selected", c.menu(0));
  t.tap(KEY_RIGHT, 2);
  t.shot("menu-right", "Right twice: game 3", c.menu(2));
  t.tap(KEY_LEFT, 3);
  t.shot("menu-wrap", "Left three times wraps: game 5", c.menu(4));
  t.tap(KEY_DOWN);
  t.shot("menu-lower-row", "Down: the lower row, game 10", c.menu(9));
  t.tap(KEY_RIGHT);
  t.shot("menu-lower-wrap", "Right wraps in the row: game 6", c.menu(5));
  t.tap(KEY_UP);
  t.tap(KEY_RIGHT);
  t.shot("menu-up", "Up, then right: game 2", c.menu(1));
  t.tap(BTN_WEST);
  t.shot("preview", "Y: the game's preview page", c.preview(1));
  t.tap(BTN_WEST);
  t.shot("game", "Y again: the start script runs the game", c.game_running());
  t.shot("after-game", "The game ended: back in the menu", c.menu(1));

  // The browser from the lower row.
  t.tap(KEY_DOWN);
  t.tap(KEY_DOWN);
  const std::string list = "/sdcard/games_list";
  const std::vector<std::string> names = c.listing(list);
  t.shot("browser", "Down on the lower row: local games", seen::local_games(0));
  const int vantorel = index_of(names, "Vantorel.nes");
  t.tap(KEY_DOWN, vantorel);
  t.shot("browser-marks", "Titles with their marks", seen::local_games(vantorel));
  t.tap(BTN_TL);
  t.shot("browser-preview", "L: the game's preview page", c.picture("vantorel_prev.jpg"));
  t.tap(KEY_B);
  t.tap(KEY_RIGHT);
  const int second = page_right(vantorel, int(names.size()));
  t.shot("browser-page-2", "Right: the next page", seen::local_games(second));
  t.tap(KEY_A);
  t.shot("browser-game", "A: the emulator runs the game", c.game_running());
  t.shot("browser-after-game", "The game ended: the same list", seen::local_games(second));
  t.tap(KEY_LEFT);
  const int folder = 0;  // folders come first
  t.tap(KEY_UP, second - 10 - folder);
  t.shot("browser-folder", "A folder selected", seen::local_games(folder));
  t.tap(KEY_A);
  t.shot("browser-sub-folder", "A: into the folder", seen::local_sub_folder);
  t.tap(KEY_B);
  t.shot("browser-back", "B: back, the folder still selected", seen::local_games(folder));
  t.tap(KEY_B);
  t.shot("browser-left", "B again: the menu", c.menu(6));

  // A card comes.
  t.card(true);
  t.shot("card-prompt", "A card is inserted: the prompt", c.prompt(6, 0));
  t.tap(KEY_LEFT);
  t.shot("card-prompt-open", "Left: open the card's games", c.prompt(6, 1));
  t.tap(BTN_WEST);
  t.shot("card-browser", "Y: the card's games, with a preview", seen::card_games(0));
  t.tap(KEY_DOWN, 2);
  t.shot("card-browser-down", "Down twice: another preview", seen::card_games(2));
  t.card(false);
  t.shot("card-removed", "The card is taken out: the menu", c.menu(6));
  t.stop();

  // The factory route: a card with the test marker in the slot at start-up.
  std::ofstream(t.root() + "/sdcard/game/QVZ75_test.txt") << "factory test card\n";
  std::ofstream(t.root() + "/dev/mmcblk0").flush();
  t.start(c);
  t.shot("factory-information", "Factory card at start-up: system information", seen::information);
  t.tap(BTN_WEST);
  t.shot("factory-key-test", "Y: the key test", seen::key_test(0));
  t.tap(KEY_B);
  t.tap(KEY_UP);
  t.tap(KEY_DOWN);
  t.shot("factory-key-test-3", "Three keys passed", seen::key_test(3));
  t.tap(KEY_LEFT);
  t.tap(KEY_RIGHT);
  t.tap(BTN_WEST);
  t.tap(BTN_TL);
  t.tap(BTN_TR);
  t.shot("factory-key-test-passed", "All eight keys: passed", seen::key_test(8));
}

// The picture cache laid in `state` by a start of the launcher of its own.
bool lay_cache(const std::string& root, zr::screens::cache_state state, const std::string& log,
               std::string& error) {
  ::unlink(log.c_str());
  return zr::screens::lay_picture_cache(
      root, state,
      [&](const std::function<bool(const std::string&)>& done) {
        const zr::screens::run_paths paths{ZR_LAUNCHER, ZR_DRM_DOUBLE_PRELOAD, ZR_HOST_ALSA_CONF};
        zr::screens::console_process launcher(paths, root, log);
        const auto end = std::chrono::steady_clock::now() + 60s;
        const auto said = [&] {
          std::ifstream in(log);
          return std::string(std::istreambuf_iterator<char>(in), {});
        };
        while (launcher.running() && std::chrono::steady_clock::now() < end) {
          if (done(said())) return true;
          std::this_thread::sleep_for(20ms);
        }
        return done(said());
      },
      error);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: zr_demo_tour OUT_DIR\n", stderr);
    return 2;
  }
  const std::string out = argv[1];
  std::error_code ec;
  fs::create_directories(out, ec);
  // A uevent bus of the tour's own.
  if (::unshare(CLONE_NEWNET) != 0) {
    std::fprintf(stderr, "tour: no network namespace of its own (%s); run it as root\n",
                 std::strerror(errno));
    return 1;
  }
  const char* tmp = std::getenv("TMPDIR");
  std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/zirurez-tour.XXXXXX";
  if (!::mkdtemp(templ.data())) {
    std::perror("tour: mkdtemp");
    return 1;
  }
  const std::string root = templ;
  std::string error;
  // The launcher's picture cache as ZR_TEST_PICTURE_CACHE asks: cold, warm
  // or with every entry corrupted; the screens must be the same in each.
  zr::screens::cache_state cache{};
  if (!zr::sample::write_console(root, {}, error) || !zr::screens::cache_state_from_env(cache, error) ||
      !lay_cache(root, cache, out + "/cache-start.log", error)) {
    std::fprintf(stderr, "tour: %s\n", error.c_str());
    fs::remove_all(root, ec);
    return 1;
  }
  std::printf("tour: the picture cache %s\n", zr::screens::cache_state_name(cache));
  // Screens of an earlier tour must not pass for this one's.
  for (const auto& e : fs::directory_iterator(out, ec)) {
    const std::string name = e.path().filename().string();
    if (name.size() > 3 && std::isdigit(static_cast<unsigned char>(name[0])) && name[2] == '-')
      fs::remove(e.path(), ec);
  }
  ::unlink((out + "/launcher.log").c_str());
  ::setenv("ZIRUREZ_ROOT", root.c_str(), 1);
  int status = 1;
  {
    zr::screens::composer c(root);
    tour t(root, out);
    if (t.begin()) {
      run_tour(t, c);
      status = t.finish();
    }
  }
  fs::remove_all(root, ec);
  return status;
}
