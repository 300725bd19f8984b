// What one wake-up of display mode's presenting loop costs: displayframe()
// on the DRM double with the frame unchanged, beside a bare sleep call, and
// the loop's own step (present, then sleep 5 ms) with its processor time.
#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include "drm_double.h"
#include "facade/drawing.h"

namespace {

// The frame up on the double, with the picture already drawn: what the loop
// presents again and again.
bool frame_up() {
  static const bool up = [] {
    if (initfb() != 0) return false;
    drawcolor(0x00336699);
    displayframe();
    return true;
  }();
  return up;
}

void BM_displayframe_unchanged(benchmark::State& state) {
  if (!frame_up()) {
    state.SkipWithError("the frame did not come up on the double");
    return;
  }
  zr::drmdouble::clear_calls();
  for (auto _ : state) displayframe();
  // What the device saw: plane updates per present.
  state.counters["setplane"] =
      benchmark::Counter(static_cast<double>(zr::drmdouble::setplane_calls().size()),
                         benchmark::Counter::kAvgIterations);
}

void BM_usleep_0(benchmark::State& state) {
  for (auto _ : state) usleep(0);
}

void BM_nanosleep_0(benchmark::State& state) {
  for (auto _ : state) {
    timespec ts{0, 0};
    nanosleep(&ts, nullptr);
  }
}

// One turn of the loop as main() runs it. CPU time per iteration is the cost
// of a wake-up as the process sees it; "core" is the share of one core.
void BM_loop_step(benchmark::State& state) {
  if (!frame_up()) {
    state.SkipWithError("the frame did not come up on the double");
    return;
  }
  timespec cpu0{}, wall0{}, cpu1{}, wall1{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu0);
  clock_gettime(CLOCK_MONOTONIC, &wall0);
  for (auto _ : state) {
    displayframe();
    usleep(5000);
  }
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu1);
  clock_gettime(CLOCK_MONOTONIC, &wall1);
  auto s = [](const timespec& a, const timespec& b) {
    return static_cast<double>(b.tv_sec - a.tv_sec) +
           static_cast<double>(b.tv_nsec - a.tv_nsec) / 1e9;
  };
  state.counters["core_pct"] = 100.0 * s(cpu0, cpu1) / s(wall0, wall1);
  state.counters["wakeups_per_s"] = static_cast<double>(state.iterations()) / s(wall0, wall1);
}

}  // namespace

BENCHMARK(BM_displayframe_unchanged);
BENCHMARK(BM_usleep_0);
BENCHMARK(BM_nanosleep_0);
BENCHMARK(BM_loop_step)->Unit(benchmark::kMicrosecond)->Iterations(400);
BENCHMARK_MAIN();
