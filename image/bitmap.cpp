#include "image/bitmap.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <utility>

#include "base/log_text.h"
#include "image/convert.h"
#include "image/frame.h"
#include "image/image_limits.h"
#include "image/jpeg.h"
#include "image/png.h"

namespace {

bool opaque_at(unsigned char a) { return a != 0; }

// Where the kept rectangle goes; a place past the range is off any frame.
int32_t placed(int at, int32_t crop) {
  return static_cast<int32_t>(std::clamp<long long>(static_cast<long long>(at) + crop, INT32_MIN, INT32_MAX));
}

// Columns [x0, x1) of a row from its first pixel that is not fully
// transparent to its last; empty (0, 0) when it has none.
std::pair<int, int> shown_span(const unsigned char* alpha, int width) {
  const unsigned char* end = alpha + width;
  const unsigned char* first = std::find_if(alpha, end, opaque_at);
  if (first == end) return {0, 0};
  const unsigned char* last =
      std::find_if(std::make_reverse_iterator(end), std::make_reverse_iterator(first), opaque_at).base();
  return {static_cast<int>(first - alpha), static_cast<int>(last - alpha)};
}

// Keeps of a decoded picture with alpha only its pixels that can change the
// frame (bitmap.h): they are packed to the front of its buffers, which then
// shrink to them (with `shrink`; a room's buffers stay as they are). False
// when memory runs out; the record is as it was then.
bool crop_transparent(bmap* bm, bool shrink) {
  const int w = bm->width;
  const int h = bm->height;
  const std::size_t width = static_cast<std::size_t>(w);
  // Each row's span, found once: it gives the bounds, and the row table
  // where rows of their own pay.
  const std::size_t height = static_cast<std::size_t>(std::max(h, 1));
  auto* rows = static_cast<bmap_row*>(std::malloc(height * sizeof(bmap_row)));
  if (!rows) return false;
  int top = h, bottom = 0, left = w, right = 0;
  std::size_t spanned = 0;
  for (int y = 0; y < h; ++y) {
    const auto [x0, x1] = shown_span(bm->alpha_data + static_cast<std::size_t>(y) * width, w);
    rows[y] = {0, x0, x1};
    if (x0 == x1) continue;
    top = std::min(top, y);
    bottom = y + 1;
    left = std::min(left, x0);
    right = std::max(right, x1);
    spanned += static_cast<std::size_t>(x1 - x0);
  }
  if (top >= bottom) top = bottom = left = right = 0;  // wholly transparent: nothing kept
  const std::size_t rect_rows = static_cast<std::size_t>(bottom - top);
  const std::size_t rect_pixels = rect_rows * static_cast<std::size_t>(right - left);
  // Rows of their own only where they save more than their table costs (a
  // pixel left out is at least 3 bytes of colour and 1 of alpha).
  const bool by_row = (rect_pixels - spanned) * 4 > rect_rows * sizeof(bmap_row);
  if (!by_row && rect_rows == static_cast<std::size_t>(h) && right - left == w) {  // all can show
    std::free(rows);
    return true;
  }

  // Front to back, each row lands at or before where it was; its table entry
  // moves up to the rectangle's row and into its columns.
  std::size_t at = 0;
  for (int y = top; y < bottom; ++y) {
    const bmap_row span = rows[y];
    const int x0 = by_row ? span.x0 : left;
    const int x1 = by_row ? span.x1 : right;
    const std::size_t n = static_cast<std::size_t>(x1 - x0);
    const std::size_t from = static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x0);
    std::memmove(bm->rgb_data + at * 3, bm->rgb_data + from * 3, n * 3);
    std::memmove(bm->alpha_data + at, bm->alpha_data + from, n);
    rows[y - top] = n ? bmap_row{static_cast<uint32_t>(at), x0 - left, x1 - left}
                      : bmap_row{static_cast<uint32_t>(at), 0, 0};
    at += n;
  }
  if (!by_row) {
    std::free(rows);
    rows = nullptr;
  } else if (auto* fit = static_cast<bmap_row*>(std::realloc(rows, rect_rows * sizeof(bmap_row)))) {
    rows = fit;  // by_row means some row was left out, so there is one
  }
  // Shrinking gives the rest back; where it cannot, the larger buffer serves.
  // An empty record still holds a byte: non-null is what loaded means.
  if (shrink) {
    if (auto* rgb = static_cast<unsigned char*>(std::realloc(bm->rgb_data, std::max<std::size_t>(at * 3, 1))))
      bm->rgb_data = rgb;
    if (auto* alpha = static_cast<unsigned char*>(std::realloc(bm->alpha_data, std::max<std::size_t>(at, 1))))
      bm->alpha_data = alpha;
  }
  bm->width = right - left;
  bm->height = bottom - top;
  bm->crop_x = left;
  bm->crop_y = top;
  bm->rows = rows;
  return true;
}

// A record of the same size and places as `bm`, holding nothing.
bmap shape_of(const bmap& bm) {
  bmap shape;
  static_cast<bmap_fields&>(shape) = bm;
  shape.rgb_data = shape.fb_data = shape.alpha_data = nullptr;
  shape.rows = nullptr;
  return shape;
}

// `bytes` of the room's own for a picture's plane: the buffer it has, or a
// larger one in its place; null when memory runs out.
unsigned char* room_for(unsigned char*& buffer, std::size_t& size, std::size_t bytes) {
  if (size < bytes) {
    std::free(buffer);
    buffer = static_cast<unsigned char*>(std::malloc(bytes));
    size = buffer ? bytes : 0;
  }
  return buffer;
}

// A copy of `n` bytes (at least one: non-null is what loaded means); null
// when memory runs out.
unsigned char* own_copy(const unsigned char* from, std::size_t n) {
  auto* to = static_cast<unsigned char*>(std::malloc(std::max<std::size_t>(n, 1)));
  if (to && n) std::memcpy(to, from, n);
  return to;
}

// Decodes the picture into a new R, G, B buffer and alpha plane of `bm`,
// cropped (or, `whole`, without the alpha plane). With a room it decodes
// into the room's buffers instead: the record's R, G, B buffer is then the
// room's, and its alpha plane a copy of what it keeps.
int loadimage(const zr::picture_input& in, bmap* bm, bool whole, bmap_room* room) {
  const char* path = in.path;
  int width = 0;
  int height = 0;
  bool png = false;
  if (zr::png_id(in) && zr::png_getsize(in, &width, &height) == 0) {
    png = true;
  } else if (!(zr::jpeg_id(in) && zr::jpeg_getsize(in, &width, &height) == 0)) {
    std::fprintf(stderr, "%s: %s\n", zr::log_text(path).c_str(), image_result_text(IMAGE_UNREADABLE));
    return IMAGE_UNREADABLE;
  }

  // Room for the converted pixels too, so a size that passes here cannot
  // overflow in the conversion either.
  const std::size_t bytes = zr::image_bytes(width, height, 4);
  unsigned char* alpha_room = nullptr;
  unsigned char* rgb = nullptr;
  if (bytes && room) {
    rgb = room_for(room->rgb, room->rgb_bytes, bytes / 4 * 3);
    alpha_room = room_for(room->alpha, room->alpha_bytes, bytes / 4);
    if (!alpha_room) rgb = nullptr;
  } else if (bytes) {
    rgb = static_cast<unsigned char*>(std::malloc(bytes / 4 * 3));
  }
  if (!rgb) {
    std::fprintf(stderr, "%s: %s\n", zr::log_text(path).c_str(), kImageOutOfMemory);
    return IMAGE_NOT_LOADED;
  }
  // The planes are the record's own unless they are the room's.
  const auto release = [&](unsigned char* plane) {
    if (!room) std::free(plane);
  };
  unsigned char* alpha = nullptr;
  const int rc = png ? zr::png_load(in, rgb, &alpha, width, height, alpha_room)
                     : zr::jpeg_load(in, rgb, &alpha, width, height);
  if (rc != IMAGE_OK) {
    std::fprintf(stderr, "%s: %s\n", zr::log_text(path).c_str(), image_result_text(IMAGE_CORRUPT));
    release(rgb);
    return IMAGE_NOT_LOADED;
  }
  if (whole) {
    release(alpha);
    alpha = nullptr;
  }
  // Built aside and moved in whole; on a failure below, its planes are let
  // go here, as they are the room's or freed by hand.
  bmap decoded = shape_of(*bm);
  decoded.width = width;
  decoded.height = height;
  decoded.rgb_data = rgb;
  decoded.alpha_data = alpha;
  decoded.crop_x = 0;
  decoded.crop_y = 0;
  decoded.rows = nullptr;
  bool fits = !alpha || crop_transparent(&decoded, !room);
  if (fits && room && alpha) {
    decoded.alpha_data = own_copy(decoded.alpha_data, bmap_kept_pixels(&decoded));
    if (!decoded.alpha_data) {
      std::free(std::exchange(decoded.rows, nullptr));
      fits = false;
    }
  }
  if (!fits) {
    std::fprintf(stderr, "%s: %s\n", zr::log_text(path).c_str(), kImageOutOfMemory);
    release(rgb);
    release(alpha);
    decoded.rgb_data = decoded.alpha_data = nullptr;
    return IMAGE_NOT_LOADED;
  }
  decoded.picture_width = width;
  decoded.reserved = 0;
  *bm = std::move(decoded);
  return IMAGE_OK;
}

int load(const zr::picture_input& in, bmap* bm, int x, int y, bool convert, bool whole, bmap_room* room) {
  if (bm->fb_data) return IMAGE_OK;
  const char* path = in.path;
  bmap before = shape_of(*bm);  // holding nothing, as the record does now
  if (!bm->rgb_data) {
    if (int rc = loadimage(in, bm, whole, room)) {
      std::fprintf(stderr, "load_image [%s] failed\n", zr::log_text(path).c_str());
      return rc;
    }
  }
  const bool in_room = room && bm->rgb_data == room->rgb;
  unsigned char* pixels = nullptr;
  if (convert) {
    // Pictures are converted to the words every frame holds, whether or not
    // the screen is up yet.
    int pixel_bytes = 0;
    pixels = convertRGB2FB(bm->rgb_data, bmap_kept_pixels(bm), zr::kFrameBitsPerPixel, &pixel_bytes);
  } else {
    // The record keeps its own copy of what the room holds.
    pixels = in_room ? own_copy(bm->rgb_data, bmap_kept_pixels(bm) * 3) : bm->rgb_data;
  }
  if (!pixels) {
    // Not loaded, and the decoded picture goes with the failed attempt.
    std::fprintf(stderr, "%s: %s\n", zr::log_text(path).c_str(), kImageOutOfMemory);
    std::fprintf(stderr, "load_image [%s] failed\n", zr::log_text(path).c_str());
    if (!in_room) std::free(bm->rgb_data);
    bm->rgb_data = nullptr;
    *bm = std::move(before);
    return IMAGE_NOT_LOADED;
  }
  if (convert) {
    if (!in_room) std::free(bm->rgb_data);
    bm->rgb_data = nullptr;
  } else {
    bm->rgb_data = pixels;
  }
  bm->fb_data = pixels;
  bmap_place(bm, x, y);
  return IMAGE_OK;
}

}  // namespace

unsigned long bmap_kept_pixels(const bmap* bm) {
  // The last row of a rectangle kept by rows is never empty.
  if (!bm->rows) return static_cast<unsigned long>(bm->width) * static_cast<unsigned long>(bm->height);
  const bmap_row& last = bm->rows[bm->height - 1];
  return last.at + static_cast<unsigned long>(last.x1 - last.x0);
}

void bmap_place(bmap* bm, int x, int y) {
  bm->pos_x = placed(x, bm->crop_x);
  bm->pos_y = placed(y, bm->crop_y);
}

int load_picture(const zr::picture_input& in, bmap* bm, int x, int y, bmap_form form, bmap_room* room) {
  if (form == bmap_form::fullscreen) return load(in, bm, 0, 0, true, true, room);
  return load(in, bm, x, y, form == bmap_form::converted, false, room);
}

bmap_room::~bmap_room() {
  std::free(rgb);
  std::free(alpha);
}

int load_image(const char* path, bmap* bm, int x, int y, unsigned char convert) {
  return load_picture({path}, bm, x, y, convert ? bmap_form::converted : bmap_form::rgb);
}

int load_fullscreen_image(const char* path, bmap* bm) { return load_picture({path}, bm, 0, 0, bmap_form::fullscreen); }

bmap::~bmap() { unload_image(this); }

bmap::bmap(bmap&& other) noexcept { *this = std::move(other); }

bmap& bmap::operator=(bmap&& other) noexcept {
  if (this == &other) return *this;
  unload_image(this);
  static_cast<bmap_fields&>(*this) = std::exchange(static_cast<bmap_fields&>(other), bmap_fields{});
  return *this;
}

void unload_image(bmap* bm) {
  std::free(bm->fb_data);
  std::free(bm->alpha_data);
  std::free(bm->rows);
  bm->fb_data = nullptr;
  bm->alpha_data = nullptr;
  bm->rgb_data = nullptr;
  bm->rows = nullptr;
  bm->width = 0;
}
