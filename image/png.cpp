#include "image/png.h"

#include <cstdlib>

#include "image/image_limits.h"
#include "image/png_read.h"

namespace {

// Owns everything one PNG operation opens. It lives in the caller's frame,
// outside the recovery points, so a longjmp never skips its destructor and its
// fields keep the values written before the jump.
struct PngReader {
  zr::png_read_handle h;
  unsigned char* row = nullptr;
  unsigned char* work = nullptr;
  unsigned char* alpha = nullptr;
  unsigned char* alpha_room = nullptr;  // the caller's, for the alpha plane; not freed here
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int bit_depth = 0;
  int color_type = 0;
  int interlace = 0;

  PngReader() = default;
  PngReader(const PngReader&) = delete;
  PngReader& operator=(const PngReader&) = delete;
  ~PngReader() {
    std::free(row);
    std::free(work);
    if (alpha != alpha_room) std::free(alpha);
  }
  unsigned char* new_alpha(std::size_t bytes) {
    return alpha_room ? alpha_room : static_cast<unsigned char*>(std::malloc(bytes));
  }
};

int open_png(PngReader& r, const zr::picture_input& in) {
  if (!zr::png_read_open(r.h, in)) return IMAGE_UNREADABLE;
  return zr::png_read_create(r.h) == zr::png_create_status::ok ? 0 : 2;
}

int read_header(PngReader& r) {
  const bool ok = zr::png_guarded(r.h.png, [&r] {
    png_read_info(r.h.png, r.h.info);
    png_get_IHDR(r.h.png, r.h.info, &r.width, &r.height, &r.bit_depth, &r.color_type,
                 &r.interlace, nullptr, nullptr);
  });
  return ok ? 0 : 2;
}

void split_rgba(const unsigned char* rgba, unsigned char* rgb, unsigned char* alpha,
                std::size_t pixels) {
  for (std::size_t i = 0; i < pixels; ++i) {
    rgb[0] = rgba[0];
    rgb[1] = rgba[1];
    rgb[2] = rgba[2];
    *alpha++ = rgba[3];
    rgb += 3;
    rgba += 4;
  }
}

// Sets up the transforms and reads every row; libpng's errors leave it by
// longjmp, so it holds nothing that needs a destructor.
int decode_rows(PngReader& r, png_structp png, unsigned char* buffer, bool* has_alpha) {
  if (r.color_type == PNG_COLOR_TYPE_PALETTE) png_set_expand(png);
  if (r.bit_depth < 8) png_set_packing(png);
  if (r.color_type == PNG_COLOR_TYPE_GRAY || r.color_type == PNG_COLOR_TYPE_GRAY_ALPHA)
    png_set_gray_to_rgb(png);
  bool trns = false;
  if (png_get_valid(png, r.h.info, PNG_INFO_tRNS)) {
    trns = true;
    png_set_tRNS_to_alpha(png);
  }
  if (r.bit_depth == 16) png_set_strip_16(png);
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, r.h.info);

  const bool rgba =
      r.color_type == PNG_COLOR_TYPE_GRAY_ALPHA || r.color_type == PNG_COLOR_TYPE_RGB_ALPHA || trns;
  const std::size_t w = r.width;
  const std::size_t h = r.height;
  // The rows must come out as exactly what the buffers below are sized for.
  const std::size_t channels = rgba ? 4 : 3;
  if (png_get_channels(png, r.h.info) != channels || png_get_bit_depth(png, r.h.info) != 8 ||
      png_get_rowbytes(png, r.h.info) != w * channels)
    return IMAGE_CORRUPT;

  if (!rgba) {
    for (int pass = 0; pass < passes; ++pass) {
      for (std::size_t y = 0; y < h; ++y) {
        png_bytep rowp = buffer + y * w * 3;
        png_read_rows(png, &rowp, nullptr, 1);
      }
    }
  } else if (passes == 1) {
    r.alpha = r.new_alpha(w * h);
    r.row = static_cast<unsigned char*>(std::malloc(w * 4));
    if (!r.alpha || !r.row) return IMAGE_CORRUPT;
    for (std::size_t y = 0; y < h; ++y) {
      png_bytep rowp = r.row;
      png_read_rows(png, &rowp, nullptr, 1);
      split_rgba(r.row, buffer + y * w * 3, r.alpha + y * w, w);
    }
  } else {
    // Each pass fills in only its own pixels of a row, so the RGBA rows are
    // kept whole until the last pass is done.
    r.alpha = r.new_alpha(w * h);
    r.work = static_cast<unsigned char*>(std::calloc(w * h, 4));
    if (!r.alpha || !r.work) return IMAGE_CORRUPT;
    for (int pass = 0; pass < passes; ++pass) {
      for (std::size_t y = 0; y < h; ++y) {
        png_bytep rowp = r.work + y * w * 4;
        png_read_rows(png, &rowp, nullptr, 1);
      }
    }
    split_rgba(r.work, buffer, r.alpha, w * h);
  }
  png_read_end(png, r.h.info);
  *has_alpha = rgba;
  return IMAGE_OK;
}

int decode(PngReader& r, unsigned char* buffer, bool* has_alpha) {
  int rc = IMAGE_CORRUPT;
  if (!zr::png_guarded(r.h.png, [&] { rc = decode_rows(r, r.h.png, buffer, has_alpha); }))
    return IMAGE_CORRUPT;
  return rc;
}

}  // namespace

namespace zr {

int png_id(const picture_input& in) {
  unsigned char head[4];
  if (picture_head(in, head, sizeof head) != sizeof head) return 0;
  // The first byte is not looked at: "?PNG" is enough.
  return head[1] == 0x50 && head[2] == 0x4E && head[3] == 0x47;
}

int png_getsize(const picture_input& in, int* x, int* y) {
  PngReader r;
  if (int rc = open_png(r, in)) return rc;
  if (int rc = read_header(r)) return rc;
  *x = static_cast<int>(r.width);
  *y = static_cast<int>(r.height);
  return IMAGE_OK;
}

int png_load(const picture_input& in, unsigned char* buffer, unsigned char** alpha, int x, int y,
             unsigned char* alpha_room) {
  PngReader r;
  r.alpha_room = alpha_room;
  if (int rc = open_png(r, in)) return rc;
  if (int rc = read_header(r)) return rc;
  // The caller sized `buffer` from the size query; a file that changed since,
  // or a size past the limit, must not be written into it.
  if (static_cast<png_uint_32>(x) != r.width || static_cast<png_uint_32>(y) != r.height ||
      zr::image_bytes(x, y, 4) == 0)
    return IMAGE_CORRUPT;
  bool has_alpha = false;
  if (int rc = decode(r, buffer, &has_alpha)) return rc;
  if (has_alpha) {
    *alpha = r.alpha;
    r.alpha = nullptr;
  }
  return IMAGE_OK;
}

}  // namespace zr

int fh_png_id(const char* name) { return zr::png_id({name}); }

int fh_png_getsize(const char* name, int* x, int* y) { return zr::png_getsize({name}, x, y); }

int fh_png_load(const char* name, unsigned char* buffer, unsigned char** alpha, int x, int y) {
  return zr::png_load({name}, buffer, alpha, x, y);
}
