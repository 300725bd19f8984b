// Where a decoder reads a picture's file from: the file at its path, or its
// bytes read beforehand (then the path only names it in messages). A picture
// decoded from the very bytes its cache key was made of cannot change between
// the two.
#pragma once

#include <cstddef>
#include <cstdio>

namespace zr {

struct picture_input {
  const char* path;
  const unsigned char* bytes = nullptr;  // non-null: the file's `size` bytes
  std::size_t size = 0;
};

// The picture as a stream read from its start, or null when it cannot be
// opened.
std::FILE* open_picture(const picture_input& in);

// Up to `n` leading bytes into `out`, as read_file_head: how many there
// were, or -1 when the file cannot be read.
long picture_head(const picture_input& in, void* out, std::size_t n);

}  // namespace zr
