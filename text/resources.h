// Gray PNG files read into 1-byte-per-pixel coverage (alpha) surfaces.
#pragma once

#include "text/graphics.h"

// Result codes of the PNG reader and the surface loader.
enum : int {
  RES_OK = 0,
  RES_CANNOT_OPEN = -1,
  RES_SHORT_FILE = -2,
  RES_NOT_PNG = -3,
  RES_NO_READ_STRUCT = -4,
  RES_NO_INFO_STRUCT = -5,
  RES_PNG_ERROR = -6,
  RES_UNSUPPORTED = -7,
  RES_NO_MEMORY = -8,
};

// What a result code means, for messages; never null.
const char* res_result_text(int result);

// Reads the single-channel PNG at `path` (bit depth up to 8, expanded to 8)
// into a new surface stored in `*out`; `*out` is null on failure.
int res_create_alpha_surface(const char* path, gr_surface** out);

// Frees the data and the record; null is ignored.
void res_free_surface(gr_surface* surface);
