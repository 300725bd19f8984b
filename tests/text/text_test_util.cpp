#include "tests/text/text_test_util.h"

#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <memory>

#include "tests/support/test_support.h"

namespace zr::test {
namespace {

struct Writer {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~Writer() { png_destroy_write_struct(&png, &info); }
};

bool write_rows(FILE* f, int width, int height, int depth, int color_type, const std::vector<uint8_t>& rows,
                size_t row_bytes, bool interlaced, const std::vector<uint8_t>& palette_rgb) {
  Writer w;
  w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!w.png) return false;
  w.info = png_create_info_struct(w.png);
  if (!w.info) return false;
  if (setjmp(png_jmpbuf(w.png))) return false;
  png_init_io(w.png, f);
  png_set_IHDR(w.png, w.info, png_uint_32(width), png_uint_32(height), depth, color_type,
               interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> pal;
  for (size_t i = 0; i + 2 < palette_rgb.size(); i += 3) pal.push_back({palette_rgb[i], palette_rgb[i + 1], palette_rgb[i + 2]});
  if (!pal.empty()) png_set_PLTE(w.png, w.info, pal.data(), int(pal.size()));
  png_write_info(w.png, w.info);
  int passes = png_set_interlace_handling(w.png);
  for (int p = 0; p < passes; ++p)
    for (int y = 0; y < height; ++y) png_write_row(w.png, rows.data() + size_t(y) * row_bytes);
  png_write_end(w.png, nullptr);
  return true;
}

int channels_of(int color_type) {
  switch (color_type) {
    case PNG_COLOR_TYPE_RGB: return 3;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
    default: return 1;
  }
}

void put_be32(std::vector<unsigned char>& out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(v >> s));
}

void put_chunk(std::vector<unsigned char>& out, const char* type, const std::vector<unsigned char>& data) {
  put_be32(out, uint32_t(data.size()));
  std::vector<unsigned char> body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  out.insert(out.end(), body.begin(), body.end());
  put_be32(out, uint32_t(crc32(0, body.data(), uInt(body.size()))));
}

}  // namespace

bool write_png(const std::string& path, int width, int height, int depth, int color_type,
               const std::vector<uint16_t>& samples, bool interlaced, const std::vector<uint8_t>& palette_rgb) {
  const int ch = channels_of(color_type);
  const size_t row_bits = size_t(width) * ch * depth;
  const size_t row_bytes = (row_bits + 7) / 8;
  std::vector<uint8_t> rows(row_bytes * height, 0);
  for (int y = 0; y < height; ++y) {
    for (size_t i = 0; i < size_t(width) * ch; ++i) {
      uint16_t v = samples[size_t(y) * width * ch + i];
      uint8_t* row = &rows[size_t(y) * row_bytes];
      if (depth == 16) {
        row[2 * i] = uint8_t(v >> 8);
        row[2 * i + 1] = uint8_t(v);
      } else if (depth == 8) {
        row[i] = uint8_t(v);
      } else {
        size_t bit = i * depth;
        row[bit / 8] |= uint8_t(v << (8 - depth - bit % 8));
      }
    }
  }
  auto slash = path.find_last_of('/');
  if (slash != std::string::npos && slash > 0 && !make_dirs(path.substr(0, slash))) return false;
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "wb"), std::fclose);
  return f && write_rows(f.get(), width, height, depth, color_type, rows, row_bytes, interlaced, palette_rgb);
}

bool write_gray8(const std::string& path, int width, int height, const std::vector<uint8_t>& pixels,
                 bool interlaced) {
  return write_png(path, width, height, 8, PNG_COLOR_TYPE_GRAY,
                   std::vector<uint16_t>(pixels.begin(), pixels.end()), interlaced);
}

std::vector<unsigned char> png_header_only(uint32_t width, uint32_t height, int depth, int color_type) {
  std::vector<unsigned char> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<unsigned char> ihdr;
  put_be32(ihdr, width);
  put_be32(ihdr, height);
  ihdr.insert(ihdr.end(), {uint8_t(depth), uint8_t(color_type), 0, 0, 0});
  put_chunk(out, "IHDR", ihdr);
  put_chunk(out, "IDAT", std::vector<unsigned char>(16, 0x55));
  put_chunk(out, "IEND", {});
  return out;
}

Frame::Frame(int w, int h, uint32_t fill, int pad_pixels)
    : width(w), height(h), row_pixels(w + pad_pixels), pixels(size_t(w + pad_pixels) * h, fill) {
  fb.buffer = pixels.data();
  fb.width = w;
  fb.height = h;
  fb.var.xres = uint32_t(w);
  fb.var.yres = uint32_t(h);
  fb.var.bits_per_pixel = 32;
  fb.fix.line_length = uint32_t(row_pixels) * 4;
  fb.stride = w;
}

uint64_t fnv1a(const std::vector<uint32_t>& pixels) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (uint32_t p : pixels) {
    for (int s = 0; s < 32; s += 8) {
      h ^= (p >> s) & 0xFF;
      h *= 0x100000001b3ull;
    }
  }
  return h;
}

bool save_frame_png(const std::string& path, const Frame& frame) {
  std::vector<uint16_t> rgb;
  for (int y = 0; y < frame.height; ++y) {
    for (int x = 0; x < frame.width; ++x) {
      uint32_t p = frame.pixels[size_t(y) * frame.row_pixels + x];
      rgb.insert(rgb.end(), {uint16_t(p >> 16 & 0xFF), uint16_t(p >> 8 & 0xFF), uint16_t(p & 0xFF)});
    }
  }
  return write_png(path, frame.width, frame.height, 8, PNG_COLOR_TYPE_RGB, rgb);
}

}  // namespace zr::test
