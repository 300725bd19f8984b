/*
 * Builds inputs for the text tests: PNG files written through the project's PNG writer, a PNG font
 * made by running the font generator as a child process, and MemoryFrame, a pixel vector with an
 * fb_info record pointing into it so drawing code can treat it as a framebuffer. MemoryFrame takes
 * the address of its pixel storage once, in the constructor, so `pixels` must keep its size for as
 * long as `fb` is used.
 */
#include "tests/text/text_test_util.h"

#include <png.h>
#include <sys/wait.h>

#include <algorithm>

#include "host/makers/png_write/png_write.h"
#include "tests/support/test_support.h"

namespace zr::test {

// `samples` holds one value per channel per pixel, so `samples.size() / h` is the sample count of
// a row, which pack_samples packs at `depth`; the packed row length in bytes becomes the stride.
// For example, a 4-pixel RGB row is 12 samples. A palette picture gets two entries, black then
// white.
bool write_samples_png(const std::string& path, int w, int h, int depth, int color,
                       const std::vector<uint16_t>& samples, bool interlaced) {
  const std::vector<unsigned char> rows =
      pngwrite::pack_samples(samples, samples.size() / h, depth);
  pngwrite::PngPicture pic;
  pic.width = uint32_t(w);
  pic.height = uint32_t(h);
  pic.bit_depth = depth;
  pic.color_type = color;
  pic.interlaced = interlaced;
  pic.rows = rows.data();
  pic.stride = rows.size() / h;
  if (color == PNG_COLOR_TYPE_PALETTE) pic.palette = {0, 0, 0, 255, 255, 255};
  auto slash = path.find_last_of('/');
  // The folder is made only when the path has one that is not the root itself; a failure to make
  // it stops before any write.
  if (slash != std::string::npos && slash > 0 && !make_dirs(path.substr(0, slash))) return false;
  return pngwrite::write_png_file(path, pic);
}

std::vector<unsigned char> png_header_only(uint32_t width, uint32_t height) {
  // An 8-bit grey header of the given size followed by 16 bytes of 0x55 as pixel data.
  return pngwrite::png_header_bytes(width, height, 8, PNG_COLOR_TYPE_GRAY,
                                    std::vector<unsigned char>(16, 0x55), true);
}

bool make_png_font(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (!make_dirs(path.substr(0, slash))) return false;
  // The generator gets the mode "png", the regular and bold 32x16 Terminus console fonts, and the
  // output path.
  pid_t pid = spawn_program(ZR_TEST_BINARY_DIR "/host/makers/fontgen/zr_fontgen",
                            {"png", ZR_CONSOLEFONTS "/Lat15-Terminus32x16.psf.gz",
                             ZR_CONSOLEFONTS "/Lat15-TerminusBold32x16.psf.gz", path},
                            {});
  int status = 0;
  // Success needs all of these: a started child, a wait that reaps that child, a normal exit and
  // an exit status of 0.
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

MemoryFrame::MemoryFrame(int w, int h, uint32_t fill_, int pad)
    : width(w), height(h), row_pixels(w + pad), fill(fill_), pixels(size_t(w + pad) * h, fill_) {
  fb.buffer = pixels.data();
  fb.width = w;
  fb.height = h;
  fb.var.xres = uint32_t(w);
  fb.var.yres = uint32_t(h);
  fb.var.bits_per_pixel = 32;
  fb.fix.line_length = uint32_t(row_pixels) * 4;
}

// Padding pixels are counted too, but nothing draws there, so they stay equal to the fill.
size_t MemoryFrame::changed() const {
  return size_t(std::count_if(pixels.begin(), pixels.end(), [&](uint32_t p) { return p != fill; }));
}

}  // namespace zr::test
