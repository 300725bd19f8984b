#include "tests/text/text_test_util.h"

#include <png.h>
#include <sys/wait.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "tests/support/test_support.h"

namespace zr::test {
namespace {

struct Writer {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  ~Writer() { png_destroy_write_struct(&png, &info); }
};

bool write_rows(FILE* f, int w, int h, int depth, int color, const std::vector<uint8_t>& rows, size_t row_bytes,
                bool interlaced) {
  Writer wr;
  if (!wr.info || setjmp(png_jmpbuf(wr.png))) return false;
  png_init_io(wr.png, f);
  png_set_IHDR(wr.png, wr.info, png_uint_32(w), png_uint_32(h), depth, color,
               interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_color palette[2] = {{0, 0, 0}, {255, 255, 255}};
  if (color == PNG_COLOR_TYPE_PALETTE) png_set_PLTE(wr.png, wr.info, palette, 2);
  png_write_info(wr.png, wr.info);
  for (int pass = png_set_interlace_handling(wr.png); pass > 0; --pass)
    for (int y = 0; y < h; ++y) png_write_row(wr.png, rows.data() + size_t(y) * row_bytes);
  png_write_end(wr.png, nullptr);
  return true;
}

void be32(std::vector<unsigned char>& out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(v >> s));
}

void chunk(std::vector<unsigned char>& out, const char* type, std::vector<unsigned char> data) {
  be32(out, uint32_t(data.size()));
  data.insert(data.begin(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  be32(out, uint32_t(crc32(0, data.data(), uInt(data.size()))));
}

}  // namespace

bool write_png(const std::string& path, int w, int h, int depth, int color, const std::vector<uint16_t>& samples,
               bool interlaced) {
  const size_t per_row = samples.size() / h, row_bytes = (per_row * depth + 7) / 8;
  std::vector<uint8_t> rows(row_bytes * h, 0);
  for (size_t i = 0; i < samples.size(); ++i) {
    uint8_t* row = &rows[i / per_row * row_bytes];
    size_t bit = i % per_row * depth;
    if (depth == 16) {
      row[bit / 8] = uint8_t(samples[i] >> 8);
      row[bit / 8 + 1] = uint8_t(samples[i]);
    } else {
      row[bit / 8] |= uint8_t(samples[i] << (8 - depth - bit % 8));
    }
  }
  auto slash = path.find_last_of('/');
  if (slash != std::string::npos && slash > 0 && !make_dirs(path.substr(0, slash))) return false;
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "wb"), std::fclose);
  return f && write_rows(f.get(), w, h, depth, color, rows, row_bytes, interlaced);
}

std::vector<unsigned char> png_header_only(uint32_t width, uint32_t height) {
  std::vector<unsigned char> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}, ihdr;
  be32(ihdr, width);
  be32(ihdr, height);
  ihdr.insert(ihdr.end(), {8, 0, 0, 0, 0});  // 8-bit gray
  chunk(out, "IHDR", ihdr);
  chunk(out, "IDAT", std::vector<unsigned char>(16, 0x55));
  chunk(out, "IEND", {});
  return out;
}

bool make_png_font(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (!make_dirs(path.substr(0, slash))) return false;
  pid_t pid = spawn_program(ZR_TEST_BINARY_DIR "/host/fontgen/zr_fontgen",
                            {"png", ZR_CONSOLEFONTS "/Lat15-Terminus32x16.psf.gz",
                             ZR_CONSOLEFONTS "/Lat15-TerminusBold32x16.psf.gz", path},
                            {});
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

Frame::Frame(int w, int h, uint32_t fill_, int pad)
    : width(w), height(h), row_pixels(w + pad), fill(fill_), pixels(size_t(w + pad) * h, fill_) {
  fb.buffer = pixels.data();
  fb.width = w;
  fb.height = h;
  fb.var.xres = uint32_t(w);
  fb.var.yres = uint32_t(h);
  fb.var.bits_per_pixel = 32;
  fb.fix.line_length = uint32_t(row_pixels) * 4;
}

size_t Frame::changed() const {
  return size_t(std::count_if(pixels.begin(), pixels.end(), [&](uint32_t p) { return p != fill; }));
}

uint64_t fnv1a(const std::vector<uint32_t>& pixels) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (uint32_t p : pixels)
    for (int s = 0; s < 32; s += 8) h = (h ^ ((p >> s) & 0xFF)) * 0x100000001b3ull;
  return h;
}

bool save_frame_png(const std::string& path, const Frame& f) {
  std::vector<uint16_t> rgb;
  for (int y = 0; y < f.height; ++y)
    for (int x = 0; x < f.width; ++x)
      for (int s : {16, 8, 0}) rgb.push_back(uint16_t(f.pixels[size_t(y) * f.row_pixels + x] >> s & 0xFF));
  return write_png(path, f.width, f.height, 8, PNG_COLOR_TYPE_RGB, rgb);
}

}  // namespace zr::test
