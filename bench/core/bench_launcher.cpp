// The launcher program as the owner feels it, each beside its floor from the
// same run: a key until the new highlight is on the plane, a game's end until
// the menu is back, and what the launcher costs while nobody touches it; and
// the pieces each is made of.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/select.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/unique_fd.h"
#include "core/menu.h"
#include "facade/drawing.h"
#include "host/doubles/drm_double/state_file.h"
#include "host/doubles/keys/key_script.h"
#include "host/makers/fontgen/wide_glyph_file.h"
#include "input/input_devices.h"
#include "sound/keytone.h"
#include "tests/support/console_stage.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

namespace {

// The menu's pictures of a staged root, loaded in this process for the floors.
struct menu_art {
  explicit menu_art(const std::string& root) {
    const std::string images = root + "/usr/share/zirurez/res/images/";
    load_fullscreen_image((images + "game_ground.png").c_str(), &ground);
    for (int n = 0; n < 10; ++n)
      load_image((images + "game_" + std::to_string(n) + ".png").c_str(), &icons[n], 0, 0, 1);
  }
  ~menu_art() {
    unload_image(&ground);
    for (bmap& icon : icons) unload_image(&icon);
  }
  menu_art(const menu_art&) = delete;
  menu_art& operator=(const menu_art&) = delete;
  mutable bmap ground{};
  mutable bmap icons[10]{};
};

using clock_type = std::chrono::steady_clock;

// One pixel of what is on the primary plane, read from the double's state
// file without copying the frame.
class plane_probe {
 public:
  explicit plane_probe(const std::string& state) : fd_(::open(state.c_str(), O_RDONLY | O_CLOEXEC)) {}
  std::optional<uint32_t> pixel(int x, int y) const {
    zr::drmdouble::StateHeader h{};
    if (::pread(fd_.get(), &h, sizeof h, 0) != static_cast<ssize_t>(sizeof h) || !h.shown)
      return std::nullopt;
    uint32_t word = 0;
    const off_t at = static_cast<off_t>(h.offset + uint64_t(y) * h.pitch + uint64_t(x) * 4);
    if (::pread(fd_.get(), &word, 4, at) != 4) return std::nullopt;
    return word & 0xFFFFFFu;
  }

 private:
  zr::unique_fd fd_;
};

// A point of icon n's slot that the renderer reaches late.
struct point {
  int x, y;
};
point slot_probe(int n) {
  const int32_t* r = game_icon_rect[n];
  return {r[0] + r[2] / 2, r[1] + std::max(r[3], 190) - 2};
}

// One launcher on a staged console for the whole program, with the frames
// it must show composed beforehand.
struct session {
  zr::test::TempDir root;
  zr::keys::key_devices keys{root.path()};
  std::unique_ptr<zr::test::Program> program;
  std::optional<plane_probe> plane;
  uint32_t menu_at_slot[10] = {};  // menu(n)'s colour at slot_probe(n)
  bool ok = false;

  session() {
    if (unshare(CLONE_NEWNET) != 0) return;  // keep the host's uevents away
    zr::test::stage_console(root.path());
    // With the glyph file in place, so starting the text engine maps it.
    std::string error;
    zr::fontgen::write_wide_glyphs("/usr/share/unifont/unifont.hex",
                                   root.path() + "/usr/share/zirurez/res/font/wide.glyphs", error);
    {
      zr::test::frame_composer frames(root.path());
      for (int n = 0; n < 10; ++n) {
        const point p = slot_probe(n);
        menu_at_slot[n] = frames.menu(n)[p.y * zr::test::kFrameW + p.x] & 0xFFFFFFu;
      }
    }
    if (!keys.add_all()) return;
    zr::test::Program::Options o;
    o.copying_display = false;  // the board's display scans the memory out
    o.env = zr::test::tone_env(root.path());
    program = std::make_unique<zr::test::Program>(ZIRUREZ_LAUNCHER, root.path(), o);
    ok = wait_for(0, std::chrono::seconds(20));
  }
  // Until game n's highlight is on the plane. Looking without a pause keeps
  // a core busy: fine for a key's few microseconds of work, not while the
  // launcher's shells need both cores, where a pause between looks is the
  // smaller error.
  bool wait_for(int n, std::chrono::milliseconds limit,
                std::chrono::microseconds pause = std::chrono::microseconds(0)) {
    const point p = slot_probe(n);
    const auto end = clock_type::now() + limit;
    while (clock_type::now() < end) {
      if (!plane && zr::test::file_exists(program->state())) plane.emplace(program->state());
      if (plane && plane->pixel(p.x, p.y) == menu_at_slot[n]) return true;
      if (pause.count() > 0) std::this_thread::sleep_for(pause);
    }
    return false;
  }
  // The game highlighted on the plane, or -1.
  int shown_game() const {
    for (int n = 0; n < 10; ++n) {
      const point p = slot_probe(n);
      if (plane && plane->pixel(p.x, p.y) == menu_at_slot[n]) return n;
    }
    return -1;
  }
};

session& launcher() {
  // The double backs the frame by the state file: in memory, as the board's
  // frame is, not on a disk whose write-back would fault on every frame.
  static const bool in_memory = zr::test::file_exists("/dev/shm") && setenv("TMPDIR", "/dev/shm", 1) == 0;
  static session s;
  (void)in_memory;
  return s;
}

double seconds_between(clock_type::time_point a, clock_type::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// RIGHT pressed until the plane shows the next game highlighted.
void BM_key_to_pixels(benchmark::State& state) {
  session& s = launcher();
  if (!s.ok) return state.SkipWithError("the launcher did not come up");
  int at = 0;
  for (auto _ : state) {
    const int next = (at + 1) % 5;
    const auto t0 = clock_type::now();
    s.keys.press(0, KEY_RIGHT);
    if (!s.wait_for(next, std::chrono::seconds(5))) return state.SkipWithError("no highlight");
    state.SetIterationTime(seconds_between(t0, clock_type::now()));
    s.keys.release(0, KEY_RIGHT);
    at = next;
  }
}

void set_tone_env(const session& s) {
  for (const std::string& var : zr::test::tone_env(s.root.path())) {
    const std::size_t eq = var.find('=');
    setenv(var.substr(0, eq).c_str(), var.substr(eq + 1).c_str(), 1);
  }
}

std::string images_of(const session& s) { return s.root.path() + "/usr/share/zirurez/res/images/"; }

// The floor's drawing: the launcher's own repaint of a move of the highlight
// along the top row, in this process. bytes_per_key is what it wrote (from
// the frame's damage, which presenting sends a copying device);
// covered_bytes the area that the old and the new icon can change.
void BM_key_floor_repaint(benchmark::State& state) {
  session& s = launcher();
  if (!s.ok) return state.SkipWithError("the launcher did not come up");
  zr::test::frame_composer frames(s.root.path());  // the frame
  const menu_art art(s.root.path());
  load_menu_pictures(images_of(s));
  draw_menu(0);
  // The five moves the timed loop makes, counted once outside it.
  double written = 0, covered = 0;
  for (int n = 0; n < 5; ++n) {
    const int next = (n + 1) % 5;
    g_screen.damage.clear();
    move_menu_highlight(n, next);
    for (const zr::rect& r : g_screen.damage.rects()) written += double(r.area()) * 4;
    const zr::rect a = covered_area(&art.icons[n]), b = covered_area(&art.icons[next]);
    covered += double(a.area() + b.area() - zr::intersect(a, b).area()) * 4;
  }
  int n = 0;
  for (auto _ : state) {
    const int next = (n + 1) % 5;
    move_menu_highlight(n, next);
    g_screen.damage.clear();
    n = next;
  }
  state.counters["bytes_per_key"] = written / 5;
  state.counters["covered_bytes"] = covered / 5;
  predestroy();
}

// What the same move cost as a full repaint: the background copied and the
// whole icon record blended over it.
void BM_key_full_repaint(benchmark::State& state) {
  session& s = launcher();
  if (!s.ok) return state.SkipWithError("the launcher did not come up");
  zr::test::frame_composer frames(s.root.path());
  const menu_art art(s.root.path());
  int n = 0;
  for (auto _ : state) {
    n = (n + 1) % 5;
    drawfullscreen(&art.ground);
    drawrect(&art.icons[n]);
  }
  state.counters["bytes_per_key"] = double(zr::test::kFrameW) * zr::test::kFrameH * 4 * 2;
}

// The navigation tone the menu reloads and starts for every key before it
// repaints.
void BM_key_tone(benchmark::State& state) {
  session& s = launcher();
  if (!s.ok) return state.SkipWithError("the launcher did not come up");
  set_tone_env(s);
  const std::string tone = s.root.path() + "/usr/local/share/zirurez/res/music/menu_change.wav";
  for (auto _ : state) {
    keytone_exit();
    keytone_init(tone.c_str());
    keytone_play();
  }
  keytone_exit();
}

// What a key costs before any drawing: a thread blocked in select on a pipe
// wakes, reads the record and marks it, while this side spins on the mark.
void BM_wake_floor(benchmark::State& state) {
  int fds[2];
  if (::pipe(fds) != 0) return state.SkipWithError("no pipe");
  std::atomic<int> seen{0};
  std::thread reader([&] {
    for (int n = 1;; ++n) {
      fd_set in;
      FD_ZERO(&in);
      FD_SET(fds[0], &in);
      if (::select(fds[0] + 1, &in, nullptr, nullptr, nullptr) != 1) return;
      char c;
      if (::read(fds[0], &c, 1) != 1 || c == 'q') return;
      seen.store(n, std::memory_order_release);
    }
  });
  int sent = 0;
  for (auto _ : state) {
    [[maybe_unused]] const ssize_t w = ::write(fds[1], "k", 1);
    ++sent;
    while (seen.load(std::memory_order_acquire) != sent) {
    }
  }
  [[maybe_unused]] const ssize_t w = ::write(fds[1], "q", 1);
  reader.join();
  ::close(fds[0]);
  ::close(fds[1]);
}

// From the end of a game's script until the menu is on the plane again.
void BM_back_from_game(benchmark::State& state) {
  session& s = launcher();
  if (!s.ok) return state.SkipWithError("the launcher did not come up");
  if (!zr::test::hold_games(s.root.path())) return state.SkipWithError("no hold");
  int started = static_cast<int>(zr::test::games_log(s.root.path()).size());
  const int at = s.shown_game();  // the highlight the menu comes back with
  if (at < 0) return state.SkipWithError("no menu on the plane");
  std::vector<double> times;
  for (auto _ : state) {
    s.keys.tap(0, BTN_WEST);  // the preview
    s.keys.tap(0, BTN_WEST);  // the game
    const auto start = clock_type::now() + std::chrono::seconds(10);
    while (static_cast<int>(zr::test::games_log(s.root.path()).size()) == started &&
           clock_type::now() < start)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ++started;
    // The script is inside its read: opening the pipe for writing meets it.
    const int fd = ::open((s.root.path() + "/game.hold").c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return state.SkipWithError("game did not start");
    const auto t0 = clock_type::now();
    [[maybe_unused]] const ssize_t w = ::write(fd, "\n", 1);
    ::close(fd);
    // Looks 100 µs apart: the menu is seen at most that late (under 2 % of
    // the way back), and the looks wake too seldom to take the two cores
    // from the shells they measure; 20 µs apart they cost it 10 to 20 %.
    if (!s.wait_for(at, std::chrono::seconds(10), std::chrono::microseconds(100)))
      return state.SkipWithError("no menu after game");
    const double took = seconds_between(t0, clock_type::now());
    state.SetIterationTime(took);
    times.push_back(took);
  }
  zr::test::release_games(s.root.path());
  // The shells of the way back share two cores with the machine's own
  // flushing after "sync &": the middle figure beside the mean.
  std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
  if (!times.empty()) state.counters["median_ms"] = times[times.size() / 2] * 1e3;
}

// The floor: the display closed and brought up, and the background drawn,
// on the device the launcher has: nodes backed by a state file in memory.
void BM_back_floor(benchmark::State& state) {
  session& s = launcher();
  if (!s.ok) return state.SkipWithError("the launcher did not come up");
  zr::test::frame_composer frames(s.root.path());
  const menu_art art(s.root.path());
  zr::drmdouble::use_state_file(s.root.path() + "/floor.state");
  for (auto _ : state) {
    {
      zr::test::CaptureStdout quiet;
      deinitfb();
    }
    initfb();
    drawfullscreen(&art.ground);
  }
  zr::drmdouble::use_state_file("");
}

// The rest of the way back, piece by piece. A game's script reading the
// pipe that ends it: from the write until the launcher's shell returns.
void BM_back_script_end(benchmark::State& state) {
  zr::test::TempDir dir;
  const std::string fifo = dir.at("end");
  if (::mkfifo(fifo.c_str(), 0600) != 0) return state.SkipWithError("no fifo");
  const std::string command = "read _ < '" + fifo + "'";
  for (auto _ : state) {
    clock_type::time_point returned;
    std::thread shell([&] {
      [[maybe_unused]] const int rc = std::system(command.c_str());
      returned = clock_type::now();
    });
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);  // meets the script's read
    const auto t0 = clock_type::now();
    [[maybe_unused]] const ssize_t w = ::write(fd, "\n", 1);
    ::close(fd);
    shell.join();
    state.SetIterationTime(seconds_between(t0, returned));
  }
}

// The shell the launcher runs between the game's end and the display, as it
// runs it: with the double preloaded, which every program the launcher
// starts loads too.
void BM_back_shell(benchmark::State& state) {
  const zr::test::EnvVar preload("LD_PRELOAD", ZR_DRM_DOUBLE_PRELOAD);
  for (auto _ : state) {
    [[maybe_unused]] const int rc = std::system("sync &");
  }
}

// The key mode set back, through the shell as the board's control is
// written; it must be done before the pads are reopened, and they before the
// screen shows the menu, so it lies between the game's end and the paint.
void BM_back_key_mode_shell(benchmark::State& state) {
  const zr::test::EnvVar preload("LD_PRELOAD", ZR_DRM_DOUBLE_PRELOAD);
  zr::test::TempDir dir;
  const std::string command = "echo 0 > " + dir.at("key_mode");
  for (auto _ : state) {
    [[maybe_unused]] const int rc = std::system(command.c_str());
  }
}

// The text engine set up again on the new frame, its font read afresh and
// the glyph file mapped.
void BM_back_text_setup(benchmark::State& state) {
  session& s = launcher();
  if (!s.ok) return state.SkipWithError("the launcher did not come up");
  zr::test::frame_composer frames(s.root.path());
  const zr::test::EnvVar root("ZIRUREZ_ROOT", s.root.path());
  zr::test::CaptureStdout quiet;
  for (auto _ : state) init_text(getframe());
  deinit_text();
}

void BM_back_icon(benchmark::State& state) {
  session& s = launcher();
  if (!s.ok) return state.SkipWithError("the launcher did not come up");
  zr::test::frame_composer frames(s.root.path());
  const menu_art art(s.root.path());
  for (auto _ : state) drawrect(&art.icons[0]);
}

// Processor time (ns) and wake-ups (voluntary switches: each is a wait that
// ended; preemption on a busy machine is not counted) of all the process's
// threads, and the wake-ups of the launcher's own, the process's first.
struct sched_total {
  double cpu_ns = 0;
  double wakeups = 0;
  double main_wakeups = 0;
};
sched_total sched_of(pid_t pid) {
  sched_total t;
  const std::string dir = "/proc/" + std::to_string(pid) + "/task";
  std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(dir.c_str()), ::closedir);
  if (!d) return t;
  while (dirent* e = ::readdir(d.get())) {
    if (e->d_name[0] == '.') continue;
    const std::string task = dir + "/" + e->d_name;
    std::ifstream stat(task + "/schedstat");
    double cpu = 0;
    if (stat >> cpu) t.cpu_ns += cpu;
    std::ifstream status(task + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("voluntary_ctxt_switches:", 0) != 0) continue;
      const double n = std::stod(line.substr(line.find(':') + 1));
      t.wakeups += n;
      if (std::to_string(pid) == e->d_name) t.main_wakeups = n;
    }
  }
  return t;
}

// Ten seconds without a key: share of one core, wake-ups per second of the
// whole process, and the loop thread's wake-ups beside the time-outs of its
// 3.5 s wait that fall in the window.
void BM_idle(benchmark::State& state) {
  session& s = launcher();
  if (!s.ok) return state.SkipWithError("the launcher did not come up");
  std::this_thread::sleep_for(std::chrono::seconds(1));  // the last key's work is done
  for (auto _ : state) {
    const sched_total a = sched_of(s.program->pid());
    const auto t0 = clock_type::now();
    std::this_thread::sleep_for(std::chrono::seconds(10));
    const sched_total b = sched_of(s.program->pid());
    const double wall = seconds_between(t0, clock_type::now());
    state.SetIterationTime(wall);
    state.counters["core_pct"] = 100.0 * (b.cpu_ns - a.cpu_ns) / 1e9 / wall;
    state.counters["wakeups_per_s"] = (b.wakeups - a.wakeups) / wall;
    state.counters["loop_wakeups"] = b.main_wakeups - a.main_wakeups;
    state.counters["timeouts"] = wall / 3.5;
  }
}

}  // namespace

BENCHMARK(BM_key_to_pixels)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(BM_key_floor_repaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_wake_floor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_key_full_repaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_key_tone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_back_from_game)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);
BENCHMARK(BM_back_floor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_back_script_end)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_back_shell)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_back_key_mode_shell)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_back_text_setup)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_back_icon)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_idle)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_MAIN();
