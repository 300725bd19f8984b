// The floor under display mode's first frame: linked with the same libraries
// as the program, it does only what that frame cannot go without: the two
// shell commands of preinit, the picture's decode and conversion, and its
// copy into a fresh frame. No device: preinit then has nothing to present.
// Writes its time points (CLOCK_MONOTONIC ns: main, preinit done, decoded,
// frame) to the file named by its argument.
#include <sys/mman.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>

#include "base/sys_path.h"
#include "core/display_mode.h"
#include "facade/drawing.h"
#include "image/convert.h"

namespace {

long long now_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

}  // namespace

int main(int argc, char** argv) {
  const long long at_main = now_ns();
  if (argc != 2) return 2;
  // What initfb leaves behind: a frame the size of the mode, not yet touched.
  constexpr int kW = 1280, kH = 720;
  void* px = mmap(nullptr, std::size_t{kW} * kH * 4, PROT_READ | PROT_WRITE,
                  MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (px == MAP_FAILED) return 1;
  g_fb.buffer = static_cast<uint32_t*>(px);
  g_fb.width = g_fb.stride = kW;
  g_fb.height = kH;
  g_fb.var.bits_per_pixel = 32;
  g_fb.pixel_bytes = 3;

  preinit();
  const long long at_preinit = now_ns();
  // load_image's two steps apart, so the decode has a time point of its own.
  bmap bm{};
  if (load_image(zr::sys_path("/sdcard/zirurez/vididu.png").c_str(), &bm, 0, 0, 0) != 0) return 1;
  const long long at_decoded = now_ns();
  unsigned char* pixels =
      convertRGB2FB(bm.rgb_data, static_cast<unsigned long>(bm.width) * bm.height,
                    g_fb.var.bits_per_pixel, &g_fb.pixel_bytes);
  if (!pixels) return 1;
  std::free(bm.rgb_data);
  bm.rgb_data = nullptr;
  bm.fb_data = pixels;
  drawfullscreen(&bm);
  displayframe();
  const long long at_frame = now_ns();

  std::FILE* out = std::fopen(argv[1], "w");
  if (!out) return 1;
  std::fprintf(out, "%lld %lld %lld %lld\n", at_main, at_preinit, at_decoded, at_frame);
  return std::fclose(out) == 0 ? 0 : 1;
}
