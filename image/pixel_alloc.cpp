/*
 * Hands out converted-picture pixel memory with plain malloc, nothing more.
 */
#include "image/pixel_alloc.h"

#include <cstdlib>

namespace zr {

void* pixel_buffer_alloc(std::size_t bytes) { return std::malloc(bytes); }

}  // namespace zr
