#include "text/resources.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "image/image_limits.h"
#include "image/png_read.h"

namespace {

// Working record of one PNG read.
struct png_res {
  zr::png_read_handle h;
  uint32_t width = 0;
  uint32_t height = 0;
  unsigned char channels = 0;
};

// Reads the header and sets the expansion to 8-bit gray or RGB. Runs under
// libpng's recovery point: nothing here needs a destructor.
int read_header_fields(png_res* res) {
  png_structp png = res->h.png;
  png_infop info = res->h.info;
  png_set_sig_bytes(png, 8);
  png_read_info(png, info);
  png_uint_32 width = 0, height = 0;
  int depth = 0, color = 0;
  png_get_IHDR(png, info, &width, &height, &depth, &color, nullptr, nullptr, nullptr);
  res->width = width;
  res->height = height;
  res->channels = png_get_channels(png, info);
  if (depth == 8 && res->channels == 3 && color == PNG_COLOR_TYPE_RGB) return RES_OK;
  if (depth <= 8 && res->channels == 1 && color == PNG_COLOR_TYPE_GRAY) {
    png_set_expand_gray_1_2_4_to_8(png);
    return RES_OK;
  }
  if (depth <= 8 && res->channels == 1 && color == PNG_COLOR_TYPE_PALETTE) {
    png_set_palette_to_rgb(png);
    res->channels = 3;
    return RES_OK;
  }
  std::fprintf(stderr, "gr doesn't support PNG depth %d channels %d color_type %d\n", depth,
               int(res->channels), color);
  return RES_UNSUPPORTED;
}

// Opens `path`, checks the signature and reads the header; leaves the file and
// the libpng handles in `res` for the caller to read the rows.
int loadpngres(png_res* res, const char* path) {
  if (!zr::png_read_open(res->h, {path})) return RES_CANNOT_OPEN;
  unsigned char sig[8];
  if (std::fread(sig, 1, sizeof sig, res->h.file) != sizeof sig) return RES_SHORT_FILE;
  if (png_sig_cmp(sig, 0, sizeof sig) != 0) return RES_NOT_PNG;
  switch (zr::png_read_create(res->h)) {
    case zr::png_create_status::no_read_struct: return RES_NO_READ_STRUCT;
    case zr::png_create_status::no_info_struct: return RES_NO_INFO_STRUCT;
    case zr::png_create_status::ok: break;
  }
  int rc = RES_PNG_ERROR;
  if (!zr::png_guarded(res->h.png, [&] { rc = read_header_fields(res); })) return RES_PNG_ERROR;
  return rc;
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
int read_rows_into(png_res* res, gr_surface* surface) {
  png_structp png = res->h.png;
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, res->h.info);
  if (png_get_rowbytes(png, res->h.info) != size_t(surface->row_bytes)) return RES_UNSUPPORTED;
  for (int pass = 0; pass < passes; ++pass)
    for (int y = 0; y < surface->height; ++y)
      png_read_row(png, surface->data + size_t(y) * surface->row_bytes, nullptr);
  return RES_OK;
}

int read_rows(png_res* res, gr_surface* surface) {
  int rc = RES_PNG_ERROR;
  if (!zr::png_guarded(res->h.png, [&] { rc = read_rows_into(res, surface); })) return RES_PNG_ERROR;
  return rc;
}

struct SurfaceFree {
  void operator()(gr_surface* s) const { res_free_surface(s); }
};

}  // namespace

int res_create_alpha_surface(const char* path, gr_surface** out) {
  if (!out) return RES_CANNOT_OPEN;
  *out = nullptr;
  if (!path) return RES_CANNOT_OPEN;
  png_res res;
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

const char* res_result_text(int result) {
  switch (result) {
    case RES_OK: return "ok";
    case RES_CANNOT_OPEN: return "cannot open the file";
    case RES_SHORT_FILE: return "file too short";
    case RES_NOT_PNG: return "not a PNG file";
    case RES_NO_READ_STRUCT: return "no PNG reader";
    case RES_NO_INFO_STRUCT: return "no PNG header record";
    case RES_PNG_ERROR: return "PNG data broken";
    case RES_UNSUPPORTED: return "not a gray glyph strip of usable size";
    case RES_NO_MEMORY: return "out of memory";
    default: return "unknown result";
  }
}
