#include "text/resources.h"

#include <png.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "image/image_limits.h"

namespace {

// Working record of one PNG read.
struct png_res {
  png_structp png_ptr;
  png_infop info_ptr;
  uint32_t width;
  uint32_t height;
  unsigned char channels;
  FILE* fp;
};

void freepngres(png_res* res) {
  if (res->fp) {
    std::fclose(res->fp);
    res->fp = nullptr;
  }
  if (res->png_ptr) png_destroy_read_struct(&res->png_ptr, res->info_ptr ? &res->info_ptr : nullptr, nullptr);
  res->png_ptr = nullptr;
  res->info_ptr = nullptr;
}

// libpng reports errors by longjmp to the setjmp below; only libpng's frames
// are crossed, and nothing set after setjmp is used after the jump.
int read_header(png_res* res) {
  if (setjmp(png_jmpbuf(res->png_ptr))) return RES_PNG_ERROR;
  png_init_io(res->png_ptr, res->fp);
  png_set_sig_bytes(res->png_ptr, 8);
  png_read_info(res->png_ptr, res->info_ptr);
  png_uint_32 width = 0, height = 0;
  int depth = 0, color = 0;
  png_get_IHDR(res->png_ptr, res->info_ptr, &width, &height, &depth, &color, nullptr, nullptr, nullptr);
  res->width = width;
  res->height = height;
  res->channels = png_get_channels(res->png_ptr, res->info_ptr);
  if (depth == 8 && res->channels == 3 && color == PNG_COLOR_TYPE_RGB) return RES_OK;
  if (depth <= 8 && res->channels == 1 && color == PNG_COLOR_TYPE_GRAY) {
    png_set_expand_gray_1_2_4_to_8(res->png_ptr);
    return RES_OK;
  }
  if (depth <= 8 && res->channels == 1 && color == PNG_COLOR_TYPE_PALETTE) {
    png_set_palette_to_rgb(res->png_ptr);
    res->channels = 3;
    return RES_OK;
  }
  std::fprintf(stderr, "gr doesn't support PNG depth %d channels %d color_type %d\n", depth, int(res->channels),
               color);
  return RES_UNSUPPORTED;
}

// Opens `path`, checks the signature and reads the header; leaves the file and
// the libpng handles in `res` for the caller to read the rows.
int loadpngres(png_res* res, const char* path) {
  res->fp = std::fopen(path, "rbe");
  if (!res->fp) return RES_CANNOT_OPEN;
  unsigned char sig[8];
  if (std::fread(sig, 1, sizeof sig, res->fp) != sizeof sig) return RES_SHORT_FILE;
  if (png_sig_cmp(sig, 0, sizeof sig) != 0) return RES_NOT_PNG;
  // The version the program is built against: libpng refuses any other.
  res->png_ptr = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!res->png_ptr) return RES_NO_READ_STRUCT;
  res->info_ptr = png_create_info_struct(res->png_ptr);
  if (!res->info_ptr) return RES_NO_INFO_STRUCT;
  return read_header(res);
}

gr_surface* malloc_surface(size_t data_size) {
  auto* s = static_cast<gr_surface*>(std::calloc(1, sizeof(gr_surface)));
  if (!s) return nullptr;
  s->data = static_cast<unsigned char*>(std::calloc(data_size, 1));
  if (!s->data) {
    std::free(s);
    return nullptr;
  }
  return s;
}

// Reads every row straight into the surface. An interlaced file takes one
// sweep per pass, each pass filling in its own pixels.
int read_rows(png_res* res, gr_surface* surface) {
  if (setjmp(png_jmpbuf(res->png_ptr))) return RES_PNG_ERROR;
  int passes = png_set_interlace_handling(res->png_ptr);
  png_read_update_info(res->png_ptr, res->info_ptr);
  if (png_get_rowbytes(res->png_ptr, res->info_ptr) != size_t(surface->row_bytes)) return RES_UNSUPPORTED;
  for (int pass = 0; pass < passes; ++pass)
    for (int y = 0; y < surface->height; ++y)
      png_read_row(res->png_ptr, surface->data + size_t(y) * surface->row_bytes, nullptr);
  return RES_OK;
}

struct SurfaceFree {
  void operator()(gr_surface* s) const { res_free_surface(s); }
};

}  // namespace

int res_create_alpha_surface(const char* path, gr_surface** out) {
  if (!out) return RES_CANNOT_OPEN;
  *out = nullptr;
  if (!path) return RES_CANNOT_OPEN;
  png_res res{};
  struct Release {
    png_res* r;
    ~Release() { freepngres(r); }
  } release{&res};

  int r = loadpngres(&res, path);
  if (r != RES_OK) return r;
  if (res.channels != 1) return RES_UNSUPPORTED;
  // Sizes come from the file: a few header bytes must not make the board
  // reserve gigabytes, nor wrap width x height on 32 bits. A picture is held
  // to the same pixel limit as every other picture the program loads.
  if (res.width == 0 || res.height == 0 || uint64_t(res.width) * res.height > zr::kMaxImagePixels)
    return RES_NO_MEMORY;
  std::unique_ptr<gr_surface, SurfaceFree> s(malloc_surface(size_t(res.width) * res.height));
  if (!s) return RES_NO_MEMORY;
  s->width = int32_t(res.width);
  s->height = int32_t(res.height);
  s->row_bytes = s->width;
  s->pixel_bytes = 1;
  r = read_rows(&res, s.get());
  if (r != RES_OK) return r;
  *out = s.release();
  return RES_OK;
}

void res_free_surface(gr_surface* surface) {
  if (!surface) return;
  std::free(surface->data);
  std::free(surface);
}
