// Linked in place of the library's pixel_buffer_alloc, to reach the paths
// where a converted picture's memory cannot be had.
#include "tests/image/refusing_pixel_alloc.h"

#include <cstdlib>

#include "image/pixel_alloc.h"

namespace zr::test {
bool refuse_pixel_buffers = false;
}  // namespace zr::test

void* zr::pixel_buffer_alloc(std::size_t bytes) {
  return zr::test::refuse_pixel_buffers ? nullptr : std::malloc(bytes);
}
