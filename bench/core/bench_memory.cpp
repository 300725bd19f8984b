// The launcher program's own memory on the sample console: its anonymous
// resident memory (RssAnon: heap, stacks, private mappings; not the files
// and the frame it maps) with the menu on the screen, and while a game it
// started runs inside its shell call, taking from the game what it holds.
// Beside it, the floor: the bytes of pixels it must hold to redraw the menu.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <linux/input-event-codes.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/doubles/keys/key_script.h"
#include "host/makers/sample_console/console.h"
#include "image/png.h"
#include "tests/support/console_stage.h"
#include "tests/support/process_probe.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

namespace {

constexpr const char* kImages = "/usr/share/zirurez/res/images/";

// The floor: the pixels the menu's repaints read, each at what it costs in
// the form drawing uses. The background is copied opaque: a display word
// (4 bytes) for each of its pixels. An icon changes the frame only where it
// is not fully transparent: a display word and an alpha byte for each such
// pixel. Counted from the decoder's planes, apart from what the loader keeps.
double menu_pixel_bytes(const std::string& root) {
  const std::string images = root + kImages;
  double bytes = 0;
  for (int n = -1; n < 10; ++n) {
    const std::string path = images + (n < 0 ? "game_ground.png" : "game_" + std::to_string(n) + ".png");
    int w = 0, h = 0;
    if (fh_png_getsize(path.c_str(), &w, &h) != 0) continue;
    std::vector<unsigned char> rgb(std::size_t(w) * h * 3);
    unsigned char* alpha = nullptr;
    if (fh_png_load(path.c_str(), rgb.data(), &alpha, w, h) != 0) continue;
    if (n < 0 || !alpha) {
      bytes += double(w) * h * 4;
    } else {
      bytes += double(std::count_if(alpha, alpha + std::size_t(w) * h, [](unsigned char a) { return a != 0; })) * 5;
    }
    std::free(alpha);
  }
  return bytes;
}

// The sample console's stand-in holds its game while "game.hold" is a named
// pipe: a line written to it ends the game. False when no stand-in has the
// pipe open to read it.
bool end_game(const std::string& hold) {
  const int fd = ::open(hold.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);  // ENXIO without a reader
  if (fd < 0) return false;
  const bool ok = ::write(fd, "\n", 1) == 1;
  return ::close(fd) == 0 && ok;
}

// A stand-in still held when the run stops early is let go, not left behind.
struct game_release {
  std::string hold;
  ~game_release() { end_game(hold); }
};

// One launcher started afresh per iteration: the menu shown with game 0
// highlighted and every thread waiting (idle); then the preview, the game
// started through its script, and RssAnon read while the stand-in runs and
// the launcher waits for it. The row's time is the whole run's.
void BM_launcher_anon_memory(benchmark::State& state) {
  // The double backs the frame by its state file: in memory, not on a disk.
  if (zr::test::file_exists("/dev/shm")) setenv("TMPDIR", "/dev/shm", 1);
  if (::unshare(CLONE_NEWNET) != 0) return state.SkipWithError("no network namespace of its own");
  zr::test::TempDir root;
  std::string error;
  if (!zr::sample::write_console(root.path(), {}, error)) return state.SkipWithError(error.c_str());
  zr::keys::key_devices keys{root.path()};
  if (!keys.add_all()) return state.SkipWithError("no key devices");
  const std::string hold = root.path() + "/game.hold";
  if (::mkfifo(hold.c_str(), 0600) != 0) return state.SkipWithError("no pipe to hold the game");
  zr::test::frame_words menu, preview;
  {
    zr::test::frame_composer frames(root.path());
    menu = frames.menu(0);
    preview = frames.preview(0);
  }
  const double floor = menu_pixel_bytes(root.path());

  double idle = 0, game = 0;
  for (auto _ : state) {
    zr::test::Program::Options o;
    o.copying_display = false;  // the board's display scans the memory out
    o.env = zr::test::tone_env(root.path());
    const game_release release{hold};
    zr::test::Program p(ZIRUREZ_LAUNCHER, root.path(), o);
    auto shows = [&](const zr::test::frame_words& want) {
      return zr::test::frame_difference(zr::drmdouble::read_state_file(p.state()), want).empty();
    };
    const auto games = [&] { return zr::test::games_log(root.path()).size(); };
    if (!zr::test::eventually(p, [&] {
          return shows(menu) && p.out().find("input_monitor----\n") != std::string::npos &&
                 zr::test::sleeping(p.pid());
        }))
      return state.SkipWithError("no menu");
    idle = double(zr::test::anon_resident_kib(p.pid())) * 1024;

    keys.tap(0, BTN_WEST);
    if (!zr::test::eventually(p, [&] { return shows(preview); })) return state.SkipWithError("no preview");
    const std::size_t before = games();
    keys.tap(0, BTN_WEST);
    // The stand-in has logged its start: the launcher waits in its shell call.
    if (!zr::test::eventually(p, [&] { return games() > before && zr::test::sleeping(p.pid()); }))
      return state.SkipWithError("the game did not start");
    game = double(zr::test::anon_resident_kib(p.pid())) * 1024;
    if (!zr::test::eventually(p, [&] { return end_game(hold); })) return state.SkipWithError("the game did not end");
    if (!zr::test::eventually(p, [&] { return shows(menu); })) return state.SkipWithError("no menu after the game");
  }
  using benchmark::Counter;
  state.counters["anon_idle"] = Counter(idle, Counter::kDefaults, Counter::kIs1024);
  state.counters["anon_game"] = Counter(game, Counter::kDefaults, Counter::kIs1024);
  state.counters["menu_pixels"] = Counter(floor, Counter::kDefaults, Counter::kIs1024);
  state.counters["idle_x"] = idle / floor;
  state.counters["game_x"] = game / floor;
}

}  // namespace

BENCHMARK(BM_launcher_anon_memory)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_MAIN();
