// Picture records: loading from PNG or JPEG files and releasing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/image_result.h"
#include "image/picture_input.h"

// Where one row of a record's pixels lies: `at` pixels into its buffers, for
// columns [x0, x1) of its rectangle (none when x0 == x1).
struct bmap_row {
  uint32_t at;
  int32_t x0;
  int32_t x1;
};

// A picture loaded with an alpha plane keeps only what can change the frame:
// the bounds of its pixels that are not fully transparent, and, where that
// saves more than the row table costs, of each row within them only the span
// from the first such pixel to the last. A menu icon is a whole frame, mostly
// transparent. What is left out would draw nothing.
struct bmap_fields {
  int32_t width = 0;              // of the rectangle kept
  int32_t height = 0;
  unsigned char* rgb_data = nullptr;    // decoded R, G, B; null once converted, else == fb_data
  unsigned char* fb_data = nullptr;     // what drawing uses; non-null means loaded
  unsigned char* alpha_data = nullptr;  // one opacity byte per pixel kept, or null
  uint32_t reserved = 0;
  int32_t pos_x = 0;              // where the rectangle kept goes in the frame
  int32_t pos_y = 0;
  int32_t crop_x = 0;             // where it lies in the picture
  int32_t crop_y = 0;
  int32_t picture_width = 0;      // the picture's own, as its file has it
  bmap_row* rows = nullptr;       // one per row of the rectangle; null: rows whole, `width` apart
};

// The record owns its buffers: it moves, never copies, and frees them in one
// place (unload_image) when it goes or is loaded over by a move.
struct bmap : bmap_fields {
  bmap() = default;
  ~bmap();
  bmap(bmap&& other) noexcept;
  bmap& operator=(bmap&& other) noexcept;
  bmap(const bmap&) = delete;
  bmap& operator=(const bmap&) = delete;
};

// An image_result: IMAGE_OK (0) on success or when `bm` is already loaded
// (nothing changes then); IMAGE_UNREADABLE (1) when the file cannot be read
// as a picture; IMAGE_NOT_LOADED (-1) when memory runs out or the data is
// broken. With `convert` set the pixels become display pixels and the RGB
// buffer is released; otherwise fb_data is the RGB buffer itself. The
// picture goes at (x, y): what it keeps at (x + crop_x, y + crop_y). A
// wholly transparent one keeps nothing and draws nothing, but is loaded.
int load_image(const char* path, bmap* bm, int x, int y, unsigned char convert);
// A picture for drawfullscreen, which copies it opaque: converted, at (0, 0),
// kept whole and without an alpha plane, which such a copy never reads.
// Returns as load_image.
int load_fullscreen_image(const char* path, bmap* bm);
void unload_image(bmap* bm);

// How a record keeps its picture: as load_image without or with conversion,
// or as load_fullscreen_image.
enum class bmap_form : uint8_t { rgb = 0, converted = 1, fullscreen = 2 };
// Buffers that a run of loads decodes each picture into, used again from one
// picture to the next: fresh memory costs a page fault a page, and the
// faults of threads that load side by side wait for each other. What a
// record keeps is its own all the same.
struct bmap_room {
  unsigned char* rgb = nullptr;
  std::size_t rgb_bytes = 0;
  unsigned char* alpha = nullptr;
  std::size_t alpha_bytes = 0;
  bmap_room() = default;
  ~bmap_room();
  bmap_room(const bmap_room&) = delete;
  bmap_room& operator=(const bmap_room&) = delete;
};

// load_image or load_fullscreen_image by `form` (a full-screen one goes at
// (0, 0)), for a picture read from its path or from its bytes, decoded in
// `room` when one is given; the same results, messages and record.
int load_picture(const zr::picture_input& in, bmap* bm, int x, int y, bmap_form form, bmap_room* room = nullptr);
// How many pixels a loaded record's buffers hold: its rows packed one after
// the other.
unsigned long bmap_kept_pixels(const bmap* bm);
// Places a record as a picture put at (x, y): what it keeps at (x + crop_x,
// y + crop_y).
void bmap_place(bmap* bm, int x, int y);
