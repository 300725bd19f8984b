// Saves a frame as an RGB PNG.
#include <png.h>

#include <cstdio>
#include <memory>

#include "drm_double.h"

namespace zr::drmdouble {

// Each pixel becomes three bytes: bits 16–23 are red, 8–15 green and 0–7 blue, and the top byte is
// dropped. A 640×480 frame with pitch 2560 needs at least 1228800 bytes, or the function returns
// false.
bool write_png(const Frame& frame, const std::string& path) {
  if (frame.width == 0 || frame.height == 0 || frame.bytes.size() < size_t{frame.pitch} * frame.height) return false;
  // The deleter closes the file on every return, including the error path after the jump.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::fopen(path.c_str(), "wb"), std::fclose);
  if (!out) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  std::vector<png_byte> row(size_t{frame.width} * 3);
  // libpng reports errors by longjmp to this point, which frees its structs and returns false. The
  // row buffer is created before setjmp.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, out.get());
  png_set_IHDR(png, info, frame.width, frame.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (uint32_t y = 0; y < frame.height; ++y) {
    for (uint32_t x = 0; x < frame.width; ++x) {
      const uint32_t p = frame.pixel(x, y);
      row[x * 3 + 0] = static_cast<png_byte>(p >> 16);
      row[x * 3 + 1] = static_cast<png_byte>(p >> 8);
      row[x * 3 + 2] = static_cast<png_byte>(p);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // The flush result reports whether the buffered data reached the file.
  return std::fflush(out.get()) == 0;
}

}  // namespace zr::drmdouble
