// Glyphs per second for one 40-character line drawn into a 1280 x 720 frame,
// in the built-in font and in an 18 x 32 PNG font, regular and bold.
#include <benchmark/benchmark.h>
#include <png.h>
#include <stdlib.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "base/sys_path.h"
#include "text/graphics.h"

namespace {

constexpr char kLine[] = "Select a game with the arrows, then A ok";  // 40 characters
static_assert(sizeof kLine - 1 == 40);
constexpr int kW = 1280, kH = 720;

// A gray 1728 x 64 strip with soft edges, so blending sees every coverage.
bool write_png_font(const std::string& path) {
  std::vector<unsigned char> px(1728 * 64);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 1728; ++x) px[size_t(y) * 1728 + x] = (x % 18 > 2 && x % 18 < 15) ? uint8_t(x * 37 + y * 11) : 0;
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "wb"), std::fclose);
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  bool ok = png && info && setjmp(png_jmpbuf(png)) == 0;
  if (ok) {
    png_init_io(png, f.get());
    png_set_IHDR(png, info, 1728, 64, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < 64; ++y) png_write_row(png, &px[size_t(y) * 1728]);
    png_write_end(png, nullptr);
  }
  png_destroy_write_struct(&png, &info);
  return ok;
}

// Sets the engine up on `frame`, with the PNG font staged in a temporary root
// when asked; the root is gone again afterwards.
bool setup(std::vector<uint32_t>& frame, bool png_font) {
  char tmpl[] = "/tmp/zr-bench-text-XXXXXX";
  if (!mkdtemp(tmpl)) return false;
  const std::string root = tmpl;
  setenv("ZIRUREZ_ROOT", root.c_str(), 1);
  zr::sys_root_reload();
  const std::string font = zr::sys_path("/usr/share/zirurez/res/font/18x32.png");
  std::vector<std::string> dirs;
  bool ok = true;
  if (png_font) {
    std::string dir = root;
    for (const char* part : {"/usr", "/share", "/zirurez", "/res", "/font"}) {
      dirs.push_back(dir += part);
      mkdir(dir.c_str(), 0755);
    }
    ok = write_png_font(font);
  }
  // The font loader reports on stdout; keep the benchmark table clean.
  std::fflush(stdout);
  int saved = dup(1), null = open("/dev/null", O_WRONLY);
  if (null >= 0) dup2(null, 1);
  gr_init(kW, kH, kW * 4, 32, frame.data());
  std::fflush(stdout);
  if (saved >= 0) dup2(saved, 1);
  for (int fd : {saved, null})
    if (fd >= 0) close(fd);
  unlink(font.c_str());
  for (auto d = dirs.rbegin(); d != dirs.rend(); ++d) rmdir(d->c_str());
  rmdir(root.c_str());
  unsetenv("ZIRUREZ_ROOT");
  zr::sys_root_reload();
  return ok && gr_sys_font() && gr_sys_font()->char_height == (png_font ? 32 : 18);
}

void line(benchmark::State& state, bool png_font, unsigned char bold, int alpha) {
  std::vector<uint32_t> frame(size_t(kW) * kH, 0xFF000000);
  if (!setup(frame, png_font)) {
    state.SkipWithError("engine set-up failed");
    return;
  }
  gr_color(240, 240, 200, alpha);
  for (auto _ : state) {
    gr_text(gr_sys_font(), 10, 100, kLine, bold);
    benchmark::ClobberMemory();
  }
  state.counters["glyphs/s"] = benchmark::Counter(double(state.iterations()) * 40, benchmark::Counter::kIsRate);
  gr_exit();
}

}  // namespace

BENCHMARK_CAPTURE(line, builtin_10x18_regular, false, 0, 255);
BENCHMARK_CAPTURE(line, png_18x32_regular, true, 0, 255);
BENCHMARK_CAPTURE(line, png_18x32_bold, true, 1, 255);
BENCHMARK_CAPTURE(line, png_18x32_bold_translucent, true, 1, 160);

BENCHMARK_MAIN();
