// What every PNG read of the program shares: the libpng read structures made
// for the library the program is built against, and the recovery point
// libpng jumps to on an error.
#pragma once

#include <png.h>

#include <csetjmp>
#include <cstdio>

#include "image/picture_input.h"

namespace zr {

// One open PNG file and the libpng read structures over it, released together.
struct png_read_handle {
  std::FILE* file = nullptr;
  png_structp png = nullptr;
  png_infop info = nullptr;

  png_read_handle() = default;
  png_read_handle(const png_read_handle&) = delete;
  png_read_handle& operator=(const png_read_handle&) = delete;
  ~png_read_handle();
};

enum class png_create_status { ok, no_read_struct, no_info_struct };

// Opens the picture for reading; false when it cannot be opened.
bool png_read_open(png_read_handle& h, const picture_input& in);

// Makes the read and info structures over the open file. Of the ancillary
// chunks only transparency is read.
png_create_status png_read_create(png_read_handle& h);

// Runs `step`; false when libpng reports an error inside it. libpng leaves
// `step` by longjmp, so nothing in it may need a destructor: owners live in
// the caller's frame, outside the recovery point.
template <class Step>
bool png_guarded(png_structp png, Step&& step) {
  if (setjmp(png_jmpbuf(png))) return false;
  step();
  return true;
}

}  // namespace zr
