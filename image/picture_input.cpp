#include "image/picture_input.h"

#include <algorithm>
#include <cstring>

#include "base/file_read.h"

namespace zr {

std::FILE* open_picture(const picture_input& in) {
  if (!in.bytes) return std::fopen(in.path, "rbe");
  // A stream over memory of no length cannot be made; an empty file has no
  // picture to read either, and the identification refuses it first.
  if (in.size == 0) return nullptr;
  // Opened for reading only: the bytes are never written.
  return ::fmemopen(const_cast<unsigned char*>(in.bytes), in.size, "rb");
}

long picture_head(const picture_input& in, void* out, std::size_t n) {
  if (!in.bytes) return read_file_head(in.path, out, n);
  const std::size_t got = std::min(n, in.size);
  std::memcpy(out, in.bytes, got);
  return static_cast<long>(got);
}

}  // namespace zr
