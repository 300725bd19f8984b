// From exec to the menu's present: the real launcher program on the sample
// console, on the preloaded DRM double as the board's display (memory it
// scans out; the present is the launcher's first DIRTYFB, which such a
// device refuses), with its picture cache empty (cold) or as an earlier start
// left it (warm). Beside it, the floor: bare libpng decodes of the menu's
// eleven pictures, one after another, in this process.
//
// Each program run is paired with a floor run, the pair's order alternating,
// so the ratio holds while the machine's load drifts. Steps, in ms per run:
//   main      spawn, exec and dynamic loading, up to main
//   initfb    main to the first plane update (the frame is up)
//   pictures  to the present: text set up, the pictures read, decoded or
//             taken from the cache, and the menu drawn
// Every run's screen must be the menu composed here from the same files.
#include <benchmark/benchmark.h>
#include <png.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/start_times.h"
#include "host/makers/sample_console/console.h"
#include "tests/support/console_stage.h"
#include "tests/support/test_support.h"

namespace {

using zr::bench::point;

constexpr const char* kImages = "/usr/share/zirurez/res/images/";
constexpr const char* kCache = "/var/cache/zirurez";

struct stage {
  zr::test::TempDir dir{zr::bench::stage_parent()};
  std::string root = dir.path(), state = root + "/drm.state", out = root + "/launcher.log";
  zr::bench::times_fifo times{root + "/times.fifo"};
  std::vector<std::string> pictures;
  zr::test::frame_words menu;
  std::string error;

  stage() {
    if (!zr::sample::write_console(root, {}, error)) return;
    pictures.push_back(root + kImages + "game_ground.png");
    for (int n = 0; n < 10; ++n) pictures.push_back(root + kImages + "game_" + std::to_string(n) + ".png");
    zr::test::frame_composer frames(root);
    menu = frames.menu(0);
  }
  std::vector<std::string> env() const {
    return {"ZIRUREZ_ROOT=" + root, "LD_PRELOAD=" ZR_DRM_DOUBLE_PRELOAD, "ZR_DRMDOUBLE_STATE=" + state,
            "ZR_DRMDOUBLE_TIMES=" + times.path()};
  }
  void empty_cache() const {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(root + kCache, ec)) std::filesystem::remove(e.path(), ec);
  }
};

stage& the_stage() {
  // Away from the host's uevents, which the launcher would take for a card.
  static const bool own_net = ::unshare(CLONE_NEWNET) == 0;
  static stage s;
  (void)own_net;
  return s;
}

// One decode as bare as libpng makes it: every row of the picture as 8-bit
// samples, into one buffer.
bool bare_decode(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  std::vector<unsigned char> pixels;
  std::vector<png_bytep> rows;
  bool ok = false;
  if (info && !setjmp(png_jmpbuf(png))) {
    png_init_io(png, f);
    png_read_info(png, info);
    png_set_expand(png);
    png_set_strip_16(png);
    png_read_update_info(png, info);
    const std::size_t row_bytes = png_get_rowbytes(png, info);
    const std::size_t height = png_get_image_height(png, info);
    pixels.resize(row_bytes * height);
    for (std::size_t y = 0; y < height; ++y) rows.push_back(pixels.data() + y * row_bytes);
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    ok = true;
  }
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(f);
  return ok;
}

// The floor once: the eleven decodes, in seconds.
std::optional<double> floor_once(const stage& s) {
  const long long t0 = zr::bench::now_ns();
  for (const std::string& p : s.pictures)
    if (!bare_decode(p)) return std::nullopt;
  return static_cast<double>(zr::bench::now_ns() - t0) / 1e9;
}

struct steps {
  double main = 0, initfb = 0, pictures = 0, total = 0;
};

// One start of the launcher until the menu is presented: its time in
// seconds, or an error. It runs on until the cache is up to date (its
// summary line), so the next start finds what this one wrote.
std::optional<double> start_once(stage& s, steps& st, std::string& error) {
  ::unlink(s.state.c_str());
  const auto child = zr::bench::spawn(ZIRUREZ_LAUNCHER, {}, s.env(), s.out);
  if (!child) {
    error = "spawn failed";
    return std::nullopt;
  }
  std::vector<zr::bench::time_point> pts;
  long long at_present = 0;
  s.times.read(pts, child->start + 20'000'000'000LL,
               [&] { return (at_present = point(pts, child->pid, "dirtyfb")) != 0; });
  const std::string diff =
      at_present ? zr::test::frame_difference(zr::drmdouble::read_state_file(s.state), s.menu) : "no present";
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (zr::test::read_file(s.out).find("picture cache ") == std::string::npos &&
         std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ::kill(child->pid, SIGKILL);
  ::waitpid(child->pid, nullptr, 0);
  s.times.drain();
  if (!diff.empty()) {
    error = "the first screen is not the menu: " + diff;
    return std::nullopt;
  }
  const long long at_main = point(pts, child->pid, "main");
  const long long at_initfb = point(pts, child->pid, "setplane");
  if (!at_main || !at_initfb) {
    error = "a time point is missing";
    return std::nullopt;
  }
  auto ms = [](long long a, long long b) { return static_cast<double>(b - a) / 1e6; };
  st.main += ms(child->start, at_main);
  st.initfb += ms(at_main, at_initfb);
  st.pictures += ms(at_initfb, at_present);
  st.total += ms(child->start, at_present);
  return static_cast<double>(at_present - child->start) / 1e9;
}

void BM_menu_floor(benchmark::State& state) {
  stage& s = the_stage();
  if (!s.error.empty()) return state.SkipWithError(s.error.c_str());
  for (auto _ : state) {
    const auto t = floor_once(s);
    if (!t) return state.SkipWithError("a bare decode failed");
    state.SetIterationTime(*t);
  }
}

void start_rows(benchmark::State& state, bool warm) {
  stage& s = the_stage();
  if (!s.error.empty()) return state.SkipWithError(s.error.c_str());
  steps st, ignored;
  std::string error;
  // A warm start finds what an earlier one wrote.
  s.empty_cache();
  if (warm && !start_once(s, ignored, error)) return state.SkipWithError(error.c_str());
  double floor = 0;
  bool floor_first = true;
  for (auto _ : state) {
    std::optional<double> t;
    for (int turn = 0; turn < 2; ++turn) {
      if ((turn == 0) == floor_first) {
        const auto f = floor_once(s);
        if (!f) return state.SkipWithError("a bare decode failed");
        floor += *f;
      } else {
        if (!warm) s.empty_cache();
        if (!(t = start_once(s, st, error))) return state.SkipWithError(error.c_str());
      }
    }
    floor_first = !floor_first;
    state.SetIterationTime(*t);
  }
  using benchmark::Counter;
  for (auto [name, v] : {std::pair{"main", st.main}, {"initfb", st.initfb}, {"pictures", st.pictures}})
    state.counters[name] = Counter(v, Counter::kAvgIterations);
  state.counters["floor"] = Counter(floor * 1e3, Counter::kAvgIterations);
  state.counters["vs_floor"] = floor > 0 ? st.total / (floor * 1e3) : 0;
}

void BM_launcher_start_cold(benchmark::State& state) { start_rows(state, false); }
void BM_launcher_start_warm(benchmark::State& state) { start_rows(state, true); }

// What the cache holds for the sample console, once a start has written it.
void BM_cache_on_disk(benchmark::State& state) {
  stage& s = the_stage();
  if (!s.error.empty()) return state.SkipWithError(s.error.c_str());
  std::error_code ec;
  double bytes = 0, entries = 0, sources = 0;
  for (auto _ : state) {
    bytes = entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(s.root + kCache, ec)) {
      bytes += double(e.file_size(ec));
      ++entries;
    }
  }
  for (const std::string& p : s.pictures) sources += double(std::filesystem::file_size(p, ec));
  using benchmark::Counter;
  state.counters["entries"] = entries;
  state.counters["cache_bytes"] = Counter(bytes, Counter::kDefaults, Counter::kIs1024);
  state.counters["source_bytes"] = Counter(sources, Counter::kDefaults, Counter::kIs1024);
}

}  // namespace

BENCHMARK(BM_menu_floor)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_launcher_start_cold)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_launcher_start_warm)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_cache_on_disk)->Iterations(1);
BENCHMARK_MAIN();
