// From process start to the first frame on the plane: the real display-mode
// program on the preloaded DRM double, beside its floor (bare_start: the same
// libraries, the same shell commands, decode and copy, no device), with a
// staged root holding a 1280 x 720 picture.
//
// Times are CLOCK_MONOTONIC points: the bench takes the start just before it
// spawns; the program's come from the double's time log (ZR_DRMDOUBLE_TIMES,
// here a FIFO the bench blocks on, so it does not poll beside the run), the
// floor's from bare_start itself. Steps, in ms per run:
//   main     spawn, exec and dynamic loading, up to main
//   initfb   main to the first plane update (the frame is up)
//   preinit  to the picture's first open (the second present and the shells)
//   decode   to the picture's last close (the floor: load_image returned)
//   frame    conversion, copy and present, to the first sleep of the loop
//   cpu      processor time of the run and the shells it waited for (less
//            swayed by other load on the machine than the times are)
//
// The program runs with the double in LD_PRELOAD, as the tests run it, so
// the shells it starts load the double too; the _in_program_only row starts
// it through the dynamic loader's --preload instead, so only the program
// has the double and its shells are those of the floor, as on the board.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "bench/image/bench_pictures.h"
#include "bench/support/start_times.h"
#include "drm_double.h"
#include "tests/support/test_support.h"

namespace {

using zr::bench::now_ns;
using zr::bench::point;
using zr::bench::spawn;
using zr::bench::time_point;

constexpr const char* kPicture = "/sdcard/zirurez/vididu.png";
constexpr const char* kDrop = "/proc/sys/vm/drop_caches";

// The state file backs the frame, as memory backs a dumb buffer. On a disk
// file system the program's own "sync &" would write it out, and its page
// faults would cost what no display's do; so the stage is in memory.
struct Stage {
  zr::test::TempDir dir{zr::bench::stage_parent()};
  std::string root = dir.path(), state = root + "/drm.state", floor_out = root + "/floor.times";
  std::vector<unsigned char> rgb = zr::bench::scene_rgb(1280, 720);
  zr::bench::times_fifo times{root + "/times.fifo"};
  Stage() {
    for (const char* d : {"/sdcard", "/sdcard/zirurez", "/proc", "/proc/sys", "/proc/sys/vm"})
      mkdir((root + d).c_str(), 0755);
    zr::bench::write_picture_png(root + kPicture, 1280, 720, rgb, nullptr);
  }
  std::vector<std::string> double_env() const {
    return {"ZIRUREZ_ROOT=" + root, "LD_PRELOAD=" ZR_DRM_DOUBLE_PRELOAD,
            "ZR_DRMDOUBLE_STATE=" + state, "ZR_DRMDOUBLE_TIMES=" + times.path(),
            std::string("ZR_DRMDOUBLE_WATCH=") + kPicture + " " + kDrop};
  }
};

Stage& stage() {
  static Stage s;
  return s;
}

bool shows_picture(const Stage& s) {
  const auto frame = zr::drmdouble::read_state_file(s.state);
  if (!frame || frame->width != 1280 || frame->height != 720) return false;
  const unsigned char* c = &s.rgb[(720 * 1280 - 1) * 3];
  return frame->pixel(1279, 719) == ((uint32_t{c[0]} << 16) | (uint32_t{c[1]} << 8) | c[2]);
}

// Step durations of one run, in ms, added up over the runs.
struct Steps {
  double main = 0, initfb = 0, preinit = 0, decode = 0, frame = 0, total = 0, cpu = 0;
  void add(long long start, long long at_main, long long at_initfb, long long at_preinit,
           long long at_decoded, long long at_frame) {
    auto ms = [](long long a, long long b) { return static_cast<double>(b - a) / 1e6; };
    main += ms(start, at_main);
    initfb += ms(at_main, at_initfb);
    preinit += ms(at_initfb, at_preinit);
    decode += ms(at_preinit, at_decoded);
    frame += ms(at_decoded, at_frame);
    total += ms(start, at_frame);
  }
  void report(benchmark::State& state, const std::string& prefix = "") const {
    using benchmark::Counter;
    for (auto [name, v] : {std::pair{"main", main}, {"initfb", initfb}, {"preinit", preinit},
                           {"decode", decode}, {"frame", frame}, {"cpu", cpu}})
      state.counters[prefix + name] = Counter(v, Counter::kAvgIterations);
  }
};

// One floor run, bare or under the double: its total in seconds, or nothing
// when it failed.
std::optional<double> run_floor(Steps& steps, bool on_double) {
  Stage& s = stage();
  unlink(s.floor_out.c_str());
  const auto child = spawn(ZR_BARE_START, {s.floor_out},
                           on_double ? s.double_env() : std::vector{"ZIRUREZ_ROOT=" + s.root});
  if (!child) return std::nullopt;
  int status = 0;
  rusage ru{};
  wait4(child->pid, &status, 0, &ru);
  if (on_double) s.times.drain();  // what the shells logged
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  std::ifstream in(s.floor_out);
  long long at_main = 0, at_preinit = 0, at_decoded = 0, at_frame = 0;
  if (!(in >> at_main >> at_preinit >> at_decoded >> at_frame)) return std::nullopt;
  steps.cpu += zr::bench::cpu_ms(ru);
  steps.add(child->start, at_main, at_main, at_preinit, at_decoded, at_frame);
  return static_cast<double>(at_frame - child->start) / 1e9;
}

// One run of the real program: its total in seconds, or an error. With
// `inherited` the double is in LD_PRELOAD, else only in the program.
std::optional<double> run_program(Steps& steps, std::string& error, bool inherited) {
  Stage& s = stage();
  unlink(s.state.c_str());
  std::vector<std::string> env = s.double_env();
  std::optional<zr::bench::child> child;
  if (inherited) {
    child = spawn(ZIRUREZ_UI, {}, env);
  } else {
    static const std::string ld = zr::bench::program_loader();
    std::erase_if(env, [](const std::string& e) { return e.starts_with("LD_PRELOAD="); });
    child = spawn(ld.c_str(), {"--preload", ZR_DRM_DOUBLE_PRELOAD, ZIRUREZ_UI}, env);
  }
  if (!child) {
    error = "spawn failed";
    return std::nullopt;
  }
  std::vector<time_point> pts;
  long long at_frame = 0;
  s.times.read(pts, child->start + 10'000'000'000LL,
               [&] { return (at_frame = point(pts, child->pid, "sleep")) != 0; });
  const bool shown = at_frame && shows_picture(s);
  kill(child->pid, SIGKILL);
  rusage ru{};
  wait4(child->pid, nullptr, 0, &ru);
  if (!shown) {
    error = at_frame ? "the plane does not show the picture" : "the frame never reached the plane";
    return std::nullopt;
  }
  const long long at_main = point(pts, child->pid, "main");
  const long long at_initfb = point(pts, child->pid, "setplane");
  const long long at_preinit = point(pts, child->pid, "open", kPicture);
  const long long at_decoded = zr::bench::last_point(pts, child->pid, "close", kPicture);
  if (!at_main || !at_initfb || !at_preinit || !at_decoded) {
    error = "a time point is missing";
    return std::nullopt;
  }
  steps.cpu += zr::bench::cpu_ms(ru);
  steps.add(child->start, at_main, at_initfb, at_preinit, at_decoded, at_frame);
  return static_cast<double>(at_frame - child->start) / 1e9;
}

void floor_rows(benchmark::State& state, bool on_double) {
  Steps steps;
  for (auto _ : state) {
    const auto t = run_floor(steps, on_double);
    if (!t) {
      state.SkipWithError("the floor program failed");
      return;
    }
    state.SetIterationTime(*t);
  }
  steps.report(state);
}

void BM_floor(benchmark::State& state) { floor_rows(state, false); }
// The same floor with the double preloaded into it and into its shells: what
// the double alone adds to a start.
void BM_floor_on_double(benchmark::State& state) { floor_rows(state, true); }

// Each run is paired with a bare floor run, so the ratio holds even when the
// machine's load drifts; the pair's order alternates, so neither always runs
// in what the other leaves behind.
void program_rows(benchmark::State& state, bool inherited) {
  Steps steps, floor;
  std::string error;
  bool floor_first = true;
  for (auto _ : state) {
    std::optional<double> t;
    for (int turn = 0; turn < 2; ++turn) {
      if ((turn == 0) == floor_first) {
        if (!run_floor(floor, false)) {
          state.SkipWithError("the floor program failed");
          return;
        }
      } else if (!(t = run_program(steps, error, inherited))) {
        state.SkipWithError(error.c_str());
        return;
      }
    }
    floor_first = !floor_first;
    state.SetIterationTime(*t);
  }
  steps.report(state);
  floor.report(state, "floor_");
  state.counters.erase("floor_initfb");  // no device, so always 0
  using benchmark::Counter;
  state.counters["floor"] = Counter(floor.total, Counter::kAvgIterations);
  state.counters["vs_floor"] = floor.total > 0 ? steps.total / floor.total : 0;
}

void BM_first_frame(benchmark::State& state) { program_rows(state, true); }
void BM_first_frame_double_in_program_only(benchmark::State& state) {
  program_rows(state, false);
}

}  // namespace

BENCHMARK(BM_floor)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_floor_on_double)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_first_frame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_first_frame_double_in_program_only)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);
BENCHMARK_MAIN();
