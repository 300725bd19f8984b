// Saves a frame as an RGB PNG.
#include "drm_double.h"
#include "host/makers/png_write/png_write.h"

namespace zr::drmdouble {

bool write_screen_png(const ScreenFrame& frame, const std::string& path) {
  // Rejects an empty frame, or one with fewer bytes than pitch*height. Rows are packed at width*3
  // bytes with no padding.
  if (frame.width == 0 || frame.height == 0 || frame.bytes.size() < size_t{frame.pitch} * frame.height) return false;
  std::vector<unsigned char> rgb(size_t{frame.width} * frame.height * 3);
  unsigned char* o = rgb.data();
  for (uint32_t y = 0; y < frame.height; ++y) {
    for (uint32_t x = 0; x < frame.width; ++x, o += 3) {
      // The pixel is taken as red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7; any
      // higher bits are dropped.
      const uint32_t p = frame.pixel(x, y);
      o[0] = static_cast<unsigned char>(p >> 16);
      o[1] = static_cast<unsigned char>(p >> 8);
      o[2] = static_cast<unsigned char>(p);
    }
  }
  pngwrite::PngPicture pic;
  pic.width = frame.width;
  pic.height = frame.height;
  pic.rows = rgb.data();
  pic.stride = size_t{frame.width} * 3;
  return pngwrite::write_png_file(path, pic);
}

}  // namespace zr::drmdouble
