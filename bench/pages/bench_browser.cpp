// The browser's costs beside their floors, in the same run:
// - a scan of a folder of 10,000 game files, beside a bare loop doing the
//   two readdir passes and lstat calls of a plain two-pass scan, and beside
//   one pass with one status read per entry (what the scan itself does,
//   without building the list);
// - a key on the local games list and its redraw into a 1280 x 720 frame,
//   beside the same frame drawn straight with the library's calls;
// - a redraw with the selection on the last page of 10,000 entries, beside
//   the same on the first page.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "bench/image/bench_pictures.h"
#include "facade/drawing.h"
#include "input/input_devices.h"
#include "pages/browser.h"
#include "pages/browser_brand.h"
#include "pages/browser_files.h"
#include "pages/page.h"
#include "tests/support/guarded_frame.h"
#include "tests/support/test_support.h"

namespace {

constexpr int kW = 1280, kH = 720;

// Two console roots, made once: a local games list of 25 titles, some with
// marks, and one of 10,000 game files; both with the local games pictures.
class Card {
 public:
  static Card& get() {
    static Card card;
    return card;
  }
  const std::string& small() const { return small_.path(); }
  const std::string& big() const { return big_.path(); }
  static std::string list(const std::string& root) { return root + "/sdcard/games_list"; }

 private:
  Card() {
    stage(small_.path());
    stage(big_.path());
    for (int i = 0; i < 25; ++i) {
      char name[64];
      std::snprintf(name, sizeof name, "/Title %d %s.nes", i,
                    i % 3 == 1 ? game_name_brand_r[i % 9]
                    : i % 3 == 2 ? game_name_brand_tm[i % 10]
                                 : "");
      zr::test::write_file(list(small()) + name, "");
    }
    for (int i = 0; i < 10000; ++i) {
      char name[64];
      std::snprintf(name, sizeof name, "/Game number %05d.nes", i);
      zr::test::write_file(list(big()) + name, "");
    }
  }
  static void stage(const std::string& root) {
    zr::test::make_dirs(list(root));
    const std::string img = root + "/usr/share/zirurez/res/images/";
    zr::test::make_dirs(img);
    zr::bench::write_jpeg(img + "local_games_bg.jpg", kW, kH, zr::bench::scene_rgb(kW, kH));
    const char* marks[4] = {"brand_r_0.png", "brand_r_1.png", "brand_tm_0.png", "brand_tm_1.png"};
    const auto alpha = zr::bench::icon_alpha(32, 32);
    for (const char* m : marks)
      zr::bench::write_picture_png(img + m, 32, 32, zr::bench::scene_rgb(32, 32), &alpha);
  }
  zr::test::TempDir small_, big_;
};

// The page open on the staged list, in a test frame with text bound to it.
class OpenPage {
 public:
  explicit OpenPage(const std::string& root) : root_var_("ZIRUREZ_ROOT", root) {
    zr::test::CaptureStdout quiet;
    zr::test::CaptureStderr also;
    init_text(&g_fb);
    browser_page.init(Card::list(root).c_str());
  }
  ~OpenPage() {
    zr::test::CaptureStdout quiet;
    browser_page.deinit();
    deinit_text();
  }
  zr::test::EnvVar root_var_;
  zr::test::GuardedScreen frame{kW, kH};
};

void scan_10000(benchmark::State& state) {
  const std::string dir = Card::list(Card::get().big());
  browser.filter_type = FILE_TYPE_GAME;
  for (auto _ : state) {
    folder_node* node = new_dir_node(dir.c_str(), browser.filter_type);
    benchmark::DoNotOptimize(node->count);
    state.PauseTiming();
    if (node->count != 10000) state.SkipWithError("not 10,000 entries");
    free_file_list(node);
    state.ResumeTiming();
  }
}

// Two passes as a plain scan makes them: into the folder, readdir and lstat
// by bare name for every entry, back out.
void floor_two_passes_lstat(benchmark::State& state) {
  const std::string dir = Card::list(Card::get().big());
  for (auto _ : state) {
    for (int pass = 0; pass < 2; ++pass) {
      DIR* d = opendir(dir.c_str());
      if (!d || chdir(dir.c_str()) != 0) {
        state.SkipWithError("folder");
        return;
      }
      while (const dirent* de = readdir(d)) {
        struct stat st;
        benchmark::DoNotOptimize(lstat(de->d_name, &st));
        benchmark::DoNotOptimize(st.st_mode);
      }
      benchmark::DoNotOptimize(chdir(".."));
      closedir(d);
    }
  }
}

void floor_one_pass_fstatat(benchmark::State& state) {
  const std::string dir = Card::list(Card::get().big());
  for (auto _ : state) {
    DIR* d = opendir(dir.c_str());
    if (!d) {
      state.SkipWithError("folder");
      return;
    }
    while (const dirent* de = readdir(d)) {
      struct stat st;
      benchmark::DoNotOptimize(fstatat(dirfd(d), de->d_name, &st, AT_SYMLINK_NOFOLLOW));
      benchmark::DoNotOptimize(st.st_mode);
    }
    closedir(d);
  }
}

void key_and_redraw(benchmark::State& state) {
  OpenPage page(Card::get().small());
  zr::test::CaptureStdout quiet;
  for (auto _ : state) {
    browser_page.onkey(KEY_DOWN, 1);
    browser_page.onrender();
    benchmark::ClobberMemory();
  }
}

// The same screen drawn straight: background, counter, ten labels and marks,
// with no list to walk, no label to format and no title to look up.
void floor_draw_calls(benchmark::State& state) {
  OpenPage page(Card::get().small());
  std::vector<std::string> labels;
  for (const file_entry* e = browser.cur_dir_node->head; e && labels.size() < 10; e = e->next) {
    char label[256];
    std::snprintf(label, sizeof label, "%02zu %s", labels.size() + 1, e->file_name);
    labels.emplace_back(label);
  }
  std::vector<int32_t> brands;
  for (const auto& l : labels) brands.push_back(check_game_name_brand(l.c_str()));
  int s = 0;
  for (auto _ : state) {
    gr_color(255, 255, 255, 255);
    drawfullscreen(&browser.browser_bg_bmap);
    draw_text("1/3", 640, 650, 0);
    for (int i = 0; i < 10; ++i) {
      const int y = 200 + 40 * i;
      const int x = 50 + 18 * static_cast<int>(labels[i].size());
      bmap* marks = brands[i] == BRAND_R ? browser.brand_r_bmap : browser.brand_tm_bmap;
      if (i == s) {
        gr_color(243, 152, 0, 255);
        if (brands[i] != BRAND_NONE) drawrect_gamelist(&marks[1], x, y);
        draw_text(labels[i].c_str(), 50, y, 0);
      } else {
        gr_color(255, 255, 255, 255);
        draw_text(labels[i].c_str(), 50, y, 0);
        if (brands[i] != BRAND_NONE) drawrect_gamelist(&marks[0], x, y);
      }
    }
    s = (s + 1) % 10;
    benchmark::ClobberMemory();
  }
}

// Redraws of the 10,000 with the selection at `sel`.
void redraw_at(benchmark::State& state, int sel) {
  OpenPage page(Card::get().big());
  if (!browser.cur_dir_node || browser.cur_dir_node->count != 10000) {
    state.SkipWithError("not 10,000 entries");
    return;
  }
  browser.cur_dir_node->sel_index = sel;
  zr::test::CaptureStdout quiet;
  for (auto _ : state) {
    browser.file_list = true;
    browser_page.onrender();
    benchmark::ClobberMemory();
  }
}

}  // namespace

BENCHMARK(scan_10000)->Unit(benchmark::kMillisecond);
BENCHMARK(floor_two_passes_lstat)->Unit(benchmark::kMillisecond);
BENCHMARK(floor_one_pass_fstatat)->Unit(benchmark::kMillisecond);
BENCHMARK(key_and_redraw)->Unit(benchmark::kMicrosecond);
BENCHMARK(floor_draw_calls)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(redraw_at, last_page_of_10000, 9999)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(redraw_at, first_page_of_10000, 0)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
