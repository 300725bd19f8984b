// JPEG pictures: identification, size query and decode to 3-byte RGB.
// Results as for PNG: IMAGE_OK, IMAGE_UNREADABLE, IMAGE_CORRUPT.
#pragma once

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

#include "image/image_result.h"
#include "image/picture_input.h"

// libjpeg's error manager with the jump buffer its error exit returns to.
struct jpeg_error_jump {
  jpeg_error_mgr pub;
  alignas(8) std::jmp_buf setjmp_buffer;
};

int fh_jpeg_id(const char* name);
int fh_jpeg_getsize(const char* name, int* x, int* y);
// Writes exactly x * y * 3 bytes; never touches `alpha`.
int fh_jpeg_load(const char* name, unsigned char* buffer, unsigned char** alpha, int x, int y);
[[noreturn]] void jpeg_cb_error_exit(j_common_ptr cinfo);

namespace zr {

// The same three for a picture read from its path or from its bytes.
int jpeg_id(const picture_input& in);
int jpeg_getsize(const picture_input& in, int* x, int* y);
int jpeg_load(const picture_input& in, unsigned char* buffer, unsigned char** alpha, int x, int y);

}  // namespace zr
