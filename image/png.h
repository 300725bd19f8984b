// PNG pictures: identification, size query and decode to 3-byte RGB plus an
// optional alpha plane. Results: IMAGE_OK, IMAGE_UNREADABLE (cannot open),
// IMAGE_CORRUPT (library set-up or read error).
#pragma once

#include "image/image_result.h"
#include "image/picture_input.h"

int fh_png_id(const char* name);
int fh_png_getsize(const char* name, int* x, int* y);
// Writes exactly x * y * 3 bytes to `buffer`; x and y must be what
// fh_png_getsize reported. For pictures with alpha or tRNS a malloc'ed
// x * y alpha plane is handed out through `alpha`; otherwise it is untouched.
int fh_png_load(const char* name, unsigned char* buffer, unsigned char** alpha, int x, int y);

namespace zr {

// The same three for a picture read from its path or from its bytes. With
// `alpha_room` (x * y bytes of the caller's) an alpha plane is written there
// and handed out as it, instead of a new one.
int png_id(const picture_input& in);
int png_getsize(const picture_input& in, int* x, int* y);
int png_load(const picture_input& in, unsigned char* buffer, unsigned char** alpha, int x, int y,
             unsigned char* alpha_room = nullptr);

}  // namespace zr
