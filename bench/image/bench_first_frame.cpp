// From process start to the first frame on the plane: the real display-mode
// program on the preloaded DRM double, with a staged root holding a
// 1280 x 720 picture. Each run ends when the plane shows the picture.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench/image/bench_pictures.h"
#include "drm_double.h"

extern char** environ;

namespace {

struct Stage {
  std::string root, state;
  std::vector<unsigned char> rgb = zr::bench::scene_rgb(1280, 720);
  Stage() {
    char tmpl[] = "/tmp/zr-bench-first-frame-XXXXXX";
    root = mkdtemp(tmpl);
    for (const char* d : {"/sdcard", "/sdcard/zirurez", "/proc", "/proc/sys", "/proc/sys/vm"})
      mkdir((root + d).c_str(), 0755);
    zr::bench::write_png(root + "/sdcard/zirurez/vididu.png", 1280, 720, rgb, nullptr);
    state = root + "/drm.state";
  }
  ~Stage() {
    for (const char* f : {"/sdcard/zirurez/vididu.png", "/proc/sys/vm/drop_caches", "/drm.state"})
      unlink((root + f).c_str());
    for (const char* d : {"/sdcard/zirurez", "/sdcard", "/proc/sys/vm", "/proc/sys", "/proc", ""})
      rmdir((root + d).c_str());
  }
};

bool shows(const Stage& s) {
  const auto frame = zr::drmdouble::read_state_file(s.state);
  if (!frame || frame->width != 1280 || frame->height != 720) return false;
  const unsigned char* c = &s.rgb[(720 * 1280 - 1) * 3];
  return frame->pixel(1279, 719) == ((uint32_t{c[0]} << 16) | (uint32_t{c[1]} << 8) | c[2]);
}

void BM_first_frame(benchmark::State& state) {
  Stage stage;
  std::vector<std::string> env = {"ZIRUREZ_ROOT=" + stage.root, "LD_PRELOAD=" ZR_DRM_DOUBLE_PRELOAD,
                                  "ZR_DRMDOUBLE_STATE=" + stage.state};
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  char prog[] = ZIRUREZ_UI;
  char* argv[] = {prog, nullptr};

  for (auto _ : state) {
    unlink(stage.state.c_str());
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    if (posix_spawn(&pid, prog, nullptr, nullptr, argv, envp.data()) != 0) {
      state.SkipWithError("spawn failed");
      break;
    }
    bool ok = false;
    const auto give_up = start + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < give_up) {
      if ((ok = shows(stage))) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const auto end = std::chrono::steady_clock::now();
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    if (!ok) {
      state.SkipWithError("the frame never reached the plane");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
}

}  // namespace

BENCHMARK(BM_first_frame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK_MAIN();
