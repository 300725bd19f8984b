// Glyphs per second for one 40-character line drawn into a 1280 x 720 frame,
// in the built-in font and in an 18 x 32 PNG font, regular and bold; and for
// labels of 20 characters, in ASCII, beyond it (Cyrillic and Greek from the
// built-in glyphs) and in kana and ideographs from the glyph file (10
// characters of two cells each), in both fonts, in the same run.
#include <benchmark/benchmark.h>
#include <png.h>

#include <string>
#include <vector>

#include "base/sys_path.h"
#include "facade/drawing.h"
#include "host/makers/fontgen/wide_glyph_file.h"
#include "host/makers/png_write/png_write.h"
#include "tests/support/test_support.h"
#include "text/graphics.h"

namespace {

constexpr char kLine[] = "Select a game with the arrows, then A ok";  // 40 characters
static_assert(sizeof kLine - 1 == 40);
constexpr int kW = 1280, kH = 720;

// A gray 1728 x 64 strip with soft edges, so blending sees every coverage.
bool stage_png_font(const std::string& path) {
  std::vector<unsigned char> px(1728 * 64);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 1728; ++x) px[size_t(y) * 1728 + x] = (x % 18 > 2 && x % 18 < 15) ? uint8_t(x * 37 + y * 11) : 0;
  zr::pngwrite::PngPicture pic;
  pic.width = 1728;
  pic.height = 64;
  pic.color_type = PNG_COLOR_TYPE_GRAY;
  pic.rows = px.data();
  pic.stride = 1728;
  return zr::test::make_dirs(path.substr(0, path.find_last_of('/'))) &&
         zr::pngwrite::write_png_file(path, pic);
}

// Sets the engine up on `frame`, with the PNG font staged in a temporary root
// when asked; the root is gone again afterwards.
bool setup(std::vector<uint32_t>& frame, bool png_font) {
  bool ok = true;
  {
    zr::test::StagedRoot root;
    if (png_font) ok = stage_png_font(zr::sys_path("/usr/share/zirurez/res/font/18x32.png"));
    // The font loader reports on stdout; keep the benchmark table clean.
    zr::test::CaptureStdout quiet;
    gr_init(kW, kH, kW * 4, 32, frame.data());
  }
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

// The glyph file made once from Debian's unifont, in a folder of its own.
const std::string& glyph_file() {
  static zr::test::TempDir dir;
  static const std::string path = [] {
    std::string error, file = dir.path() + "/wide.glyphs";
    return zr::fontgen::write_wide_glyphs("/usr/share/unifont/unifont.hex", file, error) ? file : std::string();
  }();
  return path;
}

void label(benchmark::State& state, bool png_font, const char* text, int characters) {
  std::vector<uint32_t> frame(size_t(kW) * kH, 0xFF000000);
  if (!setup(frame, png_font) || glyph_file().empty()) {
    state.SkipWithError("engine set-up failed");
    return;
  }
  const gr_font_info* font = gr_sys_font();
  zr::glyph_sources glyphs(font->char_width, font->char_height, glyph_file());
  zr::painter p(zr::frame{frame.data(), kW, kH, kW, nullptr});
  for (auto _ : state) {
    zr::gr::label(p, gr_view{}, 0xFFF0F0C8, font, glyphs, 10, 100, text, false);
    benchmark::ClobberMemory();
  }
  state.counters["glyphs/s"] =
      benchmark::Counter(double(state.iterations()) * characters, benchmark::Counter::kIsRate);
  gr_exit();
}

constexpr char kAscii[] = "Ezik v tumane Omega!";       // 20 characters
constexpr char kBeyond[] = "Ёжик в тумане Ωμέγα!";     // 20 characters, 14 beyond ASCII
constexpr char kWide[] = "宝石之路ほしのかけら";       // 10 characters, 20 cells

}  // namespace

BENCHMARK_CAPTURE(label, builtin_10x18_ascii, false, kAscii, 20);
BENCHMARK_CAPTURE(label, builtin_10x18_beyond_ascii, false, kBeyond, 20);
BENCHMARK_CAPTURE(label, builtin_10x18_wide, false, kWide, 10);
BENCHMARK_CAPTURE(label, png_18x32_ascii, true, kAscii, 20);
BENCHMARK_CAPTURE(label, png_18x32_beyond_ascii, true, kBeyond, 20);
BENCHMARK_CAPTURE(label, png_18x32_wide, true, kWide, 10);

BENCHMARK_CAPTURE(line, builtin_10x18_regular, false, 0, 255);
BENCHMARK_CAPTURE(line, png_18x32_regular, true, 0, 255);
BENCHMARK_CAPTURE(line, png_18x32_bold, true, 1, 255);
BENCHMARK_CAPTURE(line, png_18x32_bold_translucent, true, 1, 160);

BENCHMARK_MAIN();
