// Picture loading, conversion and composition, each beside the library or
// plain-memory operation it is measured against.
#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <pixman.h>
#include <spng.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/image/bench_pictures.h"
#include "facade/drawing.h"
#include "image/blend.h"
#include "image/convert.h"
#include "tests/support/test_support.h"

namespace {

// Every frame-sized workload is 1280 x 720, so one iteration's items are 921,600 pixels and a
// 32-bit frame is 3,686,400 bytes.
constexpr int kW = 1280;
constexpr int kH = 720;
// The icon case's side; placed at (490, 210), it ends at column 790 and row 510, inside the frame.
constexpr int kIcon = 300;

// A menu icon as the launcher has them: a full-frame picture, transparent but
// over its game's slot (slot 6's rectangle), where it is an icon shape.
std::vector<unsigned char> menu_icon_alpha() {
  // The slot rectangle ends at column 531 and row 630, so every copied row stays inside the 1280 x
  // 720 plane.
  const int sx = 306, sy = 428, sw = 225, sh = 202;
  const std::vector<unsigned char> shape = zr::bench::icon_alpha(sw, sh);
  // Alpha 0 everywhere outside the slot rectangle.
  std::vector<unsigned char> a(std::size_t{kW} * kH, 0);
  for (int y = 0; y < sh; ++y)
    std::memcpy(&a[std::size_t(sy + y) * kW + sx], &shape[std::size_t(y) * sw], sw);
  return a;
}

// Members initialize in declaration order, so dir exists before the paths take dir.at(), and scene
// is filled before the constructor body writes it out.
struct Files {
  zr::test::TempDir dir;
  std::string rgb_png = dir.at("rgb.png"), rgba_png = dir.at("rgba.png"), jpg = dir.at("scene.jpg");
  std::string icon_png = dir.at("game_6.png");
  std::vector<unsigned char> scene = zr::bench::scene_rgb(kW, kH);
  // Four files from one scene: an opaque PNG, a PNG with smooth alpha, a JPEG, and the full-frame
  // icon PNG whose alpha is zero outside the slot.
  Files() {
    const auto alpha = zr::bench::smooth_alpha(kW, kH);
    zr::bench::write_picture_png(rgb_png, kW, kH, scene, nullptr);
    zr::bench::write_picture_png(rgba_png, kW, kH, scene, &alpha);
    zr::bench::write_jpeg(jpg, kW, kH, scene);
    const auto icon_alpha = menu_icon_alpha();
    zr::bench::write_picture_png(icon_png, kW, kH, scene, &icon_alpha);
  }
};

// Built on the first call and then shared by every benchmark; the wrappers call it before their
// timed loops, so writing the files is never timed.
Files& files() {
  static Files f;
  return f;
}

// A frame of plain memory, for the library and plain-memory operations.
struct HeapFrame {
  // Every pixel starts as 0xFF204060.
  std::vector<uint32_t> px = std::vector<uint32_t>(std::size_t{kW} * kH, 0xFF204060);
  uint32_t* pixels() { return px.data(); }
};

// The default screen's record over plain memory, as the DRM mapping would
// leave it, for the facade's calls: they draw only to that screen, and the
// facade brings it up only from a device.
struct HeapScreen : HeapFrame {
  // The memset leaves every g_fb field not set below at zero.
  HeapScreen() {
    std::memset(&g_fb, 0, sizeof g_fb);
    g_fb.buffer = pixels();
    g_fb.width = kW;
    g_fb.height = kH;
    g_fb.var.bits_per_pixel = 32;
  }
  // Runs before HeapFrame's vector is freed, so g_fb stops pointing at the pixels while they still
  // exist.
  ~HeapScreen() { std::memset(&g_fb, 0, sizeof g_fb); }
};

// Each iteration loads, converts when convert is 1, and frees a whole picture through the facade.
void load(benchmark::State& state, const std::string& path, unsigned char convert) {
  HeapFrame frame;
  for (auto _ : state) {
    bmap bm{};
    if (load_image(path.c_str(), &bm, 0, 0, convert) != 0) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(bm.fb_data);
    unload_image(&bm);
  }
  // Items are pixels, so the rate reads as decoded pixels per second.
  state.SetItemsProcessed(state.iterations() * kW * kH);
}

void BM_load_image_png_rgb(benchmark::State& s) { load(s, files().rgb_png, 0); }
void BM_load_image_png_rgba(benchmark::State& s) { load(s, files().rgba_png, 0); }
void BM_load_image_jpeg(benchmark::State& s) { load(s, files().jpg, 0); }
void BM_load_image_png_rgb_converted(benchmark::State& s) { load(s, files().rgb_png, 1); }

// A new context and file handle per iteration, as load_image opens the file each time; out keeps
// its size after the first resize, so later iterations do not reallocate.
void spng_decode(benchmark::State& state, const std::string& path, int fmt) {
  std::vector<unsigned char> out;
  for (auto _ : state) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    spng_ctx* ctx = spng_ctx_new(0);
    spng_set_png_file(ctx, f);
    std::size_t size = 0;
    // For this 1280 x 720 picture: 2,764,800 bytes as RGB8, 3,686,400 as RGBA8.
    spng_decoded_image_size(ctx, fmt, &size);
    out.resize(size);
    if (spng_decode_image(ctx, out.data(), size, fmt, 0) != 0) state.SkipWithError("spng failed");
    benchmark::DoNotOptimize(out.data());
    spng_ctx_free(ctx);
    std::fclose(f);
  }
  state.SetItemsProcessed(state.iterations() * kW * kH);
}

void BM_spng_png_rgb(benchmark::State& s) { spng_decode(s, files().rgb_png, SPNG_FMT_RGB8); }
void BM_spng_png_rgba(benchmark::State& s) { spng_decode(s, files().rgba_png, SPNG_FMT_RGBA8); }

// The library's bare decode into one buffer allocated once, read a scanline at a time.
void BM_libjpeg_bare(benchmark::State& state) {
  std::vector<unsigned char> out(std::size_t{kW} * kH * 3);
  for (auto _ : state) {
    std::FILE* f = std::fopen(files().jpg.c_str(), "rb");
    jpeg_decompress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_decompress(&c);
    jpeg_stdio_src(&c, f);
    jpeg_read_header(&c, TRUE);
    // Chosen after the header is read and before decompression starts, which is when libjpeg takes
    // the output color space.
    c.out_color_space = JCS_RGB;
    jpeg_start_decompress(&c);
    while (c.output_scanline < c.output_height) {
      // Row offsets assume the picture is kW wide; scanline 1 starts at byte 3,840.
      JSAMPROW row = &out[std::size_t{c.output_scanline} * kW * 3];
      jpeg_read_scanlines(&c, &row, 1);
    }
    jpeg_finish_decompress(&c);
    jpeg_destroy_decompress(&c);
    std::fclose(f);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kW * kH);
}

// Allocation and free are inside the loop, so they count in the time; BM_malloc_free_frame
// measures that part on its own.
void BM_convertRGB2FB(benchmark::State& state) {
  const auto& rgb = files().scene;
  for (auto _ : state) {
    int cpp = 0;
    unsigned char* px = convertRGB2FB(rgb.data(), std::size_t{kW} * kH, 32, &cpp);
    benchmark::DoNotOptimize(px);
    std::free(px);
  }
  state.SetItemsProcessed(state.iterations() * kW * kH);
}

void BM_malloc_free_frame(benchmark::State& state) {
  for (auto _ : state) {
    void* p = std::malloc(std::size_t{kW} * kH * 4);
    // Writing every byte makes the reference pay for touching the whole 3,686,400-byte block, not
    // only for reserving it.
    std::memset(p, 0, std::size_t{kW} * kH * 4);
    benchmark::DoNotOptimize(p);
    std::free(p);
  }
  state.SetItemsProcessed(state.iterations() * kW * kH);
}

// Holds the scene already converted to 32-bit display words in fb_data, as drawfullscreen takes
// it; the destructor gives it back through unload_image.
struct Converted {
  bmap bm{};
  explicit Converted(const std::vector<unsigned char>& rgb, int w, int h) {
    int cpp;
    bm.width = w;
    bm.height = h;
    bm.fb_data = convertRGB2FB(rgb.data(), std::size_t(w) * h, 32, &cpp);
  }
  ~Converted() { unload_image(&bm); }
};

// Measured against BM_memcpy_frame: both move one whole frame per iteration.
void BM_drawfullscreen(benchmark::State& state) {
  HeapScreen frame;
  Converted pic(files().scene, kW, kH);
  for (auto _ : state) {
    drawfullscreen(&pic.bm);
    benchmark::ClobberMemory();
  }
  // 3,686,400 bytes per iteration.
  state.SetBytesProcessed(state.iterations() * kW * kH * 4);
}

void BM_memcpy_frame(benchmark::State& state) {
  HeapFrame frame;
  Converted pic(files().scene, kW, kH);
  for (auto _ : state) {
    std::memcpy(frame.pixels(), pic.bm.fb_data, std::size_t{kW} * kH * 4);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kW * kH * 4);
}

// A full-frame fill, measured against BM_memset_frame.
void BM_drawcolor(benchmark::State& state) {
  HeapScreen frame;
  for (auto _ : state) {
    drawcolor(0xFF000000);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kW * kH * 4);
}

void BM_memset_frame(benchmark::State& state) {
  HeapFrame frame;
  for (auto _ : state) {
    std::memset(frame.pixels(), 0, std::size_t{kW} * kH * 4);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kW * kH * 4);
}

// The two blend workloads: an icon placed in the middle, and a whole frame.
struct BlendCase {
  // Size and top-left position in the frame; rgb is 3 bytes per pixel and alpha 1 byte per pixel,
  // both row-major at width w.
  int w, h, x, y;
  std::vector<unsigned char> rgb, alpha;
};

BlendCase icon_case() {
  return {kIcon,
          kIcon,
          490,
          210,
          zr::bench::scene_rgb(kIcon, kIcon),
          zr::bench::icon_alpha(kIcon, kIcon)};
}
// The whole frame at the origin, so every destination pixel is blended.
BlendCase frame_case() { return {kW, kH, 0, 0, files().scene, zr::bench::smooth_alpha(kW, kH)}; }

void drawpngrect_case(benchmark::State& state, const BlendCase& c) {
  HeapScreen frame;
  for (auto _ : state) {
    // The destination starts at row c.y, height comes before width, the stride is in pixels, and
    // the x offset is in bytes (490 * 4 = 1,960 for the icon).
    drawpngrect(frame.pixels() + std::size_t(c.y) * kW, c.rgb.data(), c.h, c.w, kW, c.x * 4,
                c.alpha.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * c.w * c.h);
}

// The kernel without vector instructions, as a board without NEON runs it.
void portable_case(benchmark::State& state, const BlendCase& c) {
  HeapFrame frame;
  for (auto _ : state) {
    // Row r reads source row r (r * w * 3 bytes in) and alpha row r (r * w bytes in), and writes
    // frame row y + r from column x.
    for (int r = 0; r < c.h; ++r)
      zr::blend_row_portable(frame.pixels() + std::size_t(c.y + r) * kW + c.x,
                             c.rgb.data() + std::size_t(r) * c.w * 3,
                             c.alpha.data() + std::size_t(r) * c.w, c.w);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * c.w * c.h);
}

void pixman_over_case(benchmark::State& state, const BlendCase& c) {
  HeapFrame frame;
  std::vector<uint32_t> src(std::size_t(c.w) * c.h);
  // Packs the RGB into x8r8g8b8 with the top byte 0xFF, so the alpha comes only from the mask.
  for (std::size_t i = 0; i < src.size(); ++i)
    src[i] = 0xFF000000u | (uint32_t{c.rgb[i * 3]} << 16) | (uint32_t{c.rgb[i * 3 + 1]} << 8) |
             c.rgb[i * 3 + 2];
  std::vector<unsigned char> mask(c.alpha);  // rows of 300 and 1280 bytes are 4-byte multiples
  pixman_image_t* s = pixman_image_create_bits(PIXMAN_x8r8g8b8, c.w, c.h, src.data(), c.w * 4);
  // An 8-bit mask whose stride is c.w bytes, one byte per pixel.
  pixman_image_t* m =
      pixman_image_create_bits(PIXMAN_a8, c.w, c.h, reinterpret_cast<uint32_t*>(mask.data()), c.w);
  // The destination wraps the whole frame; the composite's c.x, c.y place the source and mask in
  // it.
  pixman_image_t* d = pixman_image_create_bits(PIXMAN_x8r8g8b8, kW, kH, frame.pixels(), kW * 4);
  for (auto _ : state) {
    // OVER with an a8 mask: each source pixel is weighted by its mask byte before it covers the
    // destination.
    pixman_image_composite32(PIXMAN_OP_OVER, s, m, d, 0, 0, 0, 0, c.x, c.y, c.w, c.h);
    benchmark::ClobberMemory();
  }
  // The images wrap the vectors' memory without owning it; they are released here, while the
  // vectors still exist.
  pixman_image_unref(s);
  pixman_image_unref(m);
  pixman_image_unref(d);
  state.SetItemsProcessed(state.iterations() * c.w * c.h);
}

// drawrect of the full-frame menu icon over the background, loaded as
// preloadinit loads it (converted: display words and the alpha plane) and
// unconverted (R, G, B and the alpha plane); both draw the same frame. The
// record keeps only what can show; items are the frame's pixels all the same.
void drawrect_menu_icon(benchmark::State& state, unsigned char convert) {
  HeapScreen frame;
  bmap bm{};
  // Without an alpha plane drawrect would have nothing to blend, so the case is skipped instead of
  // timed.
  if (load_image(files().icon_png.c_str(), &bm, 0, 0, convert) != 0 || !bm.alpha_data) {
    state.SkipWithError("icon load failed");
    return;
  }
  for (auto _ : state) {
    drawrect(&bm);
    benchmark::ClobberMemory();
  }
  unload_image(&bm);
  // Counted as the frame's 921,600 pixels, however few the icon shape covers.
  state.SetItemsProcessed(state.iterations() * kW * kH);
}

void BM_drawrect_menu_icon_rgb(benchmark::State& s) { drawrect_menu_icon(s, 0); }
void BM_drawrect_menu_icon_converted(benchmark::State& s) { drawrect_menu_icon(s, 1); }

// The case is built once before the timed loop; frame_case copies the scene and makes a full-frame
// alpha plane.
void BM_drawpngrect_icon300(benchmark::State& s) { drawpngrect_case(s, icon_case()); }
void BM_pixman_over_icon300(benchmark::State& s) { pixman_over_case(s, icon_case()); }
void BM_blend_portable_icon300(benchmark::State& s) { portable_case(s, icon_case()); }
void BM_drawpngrect_frame_smooth(benchmark::State& s) { drawpngrect_case(s, frame_case()); }
void BM_blend_portable_frame_smooth(benchmark::State& s) { portable_case(s, frame_case()); }
void BM_pixman_over_frame_smooth(benchmark::State& s) { pixman_over_case(s, frame_case()); }

}  // namespace

// Each facade operation is registered beside its reference; decodes report in milliseconds and the
// rest in microseconds.
BENCHMARK(BM_load_image_png_rgb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_spng_png_rgb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_load_image_png_rgba)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_spng_png_rgba)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_load_image_jpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_libjpeg_bare)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_load_image_png_rgb_converted)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_convertRGB2FB)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_malloc_free_frame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_drawfullscreen)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_memcpy_frame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_drawpngrect_icon300)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_pixman_over_icon300)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_blend_portable_icon300)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_drawrect_menu_icon_rgb)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_drawrect_menu_icon_converted)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_drawpngrect_frame_smooth)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_pixman_over_frame_smooth)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_blend_portable_frame_smooth)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_drawcolor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_memset_frame)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
