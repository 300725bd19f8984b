// Where converted display pixels get their memory.
#pragma once

#include <cstddef>

namespace zr {

// malloc for a converted picture. It has a translation unit of its own, so a
// program linked with the library may define its own in its place.
void* pixel_buffer_alloc(std::size_t bytes);

}  // namespace zr
