// This test program's own pixel_buffer_alloc, which can be told to refuse.
#pragma once

namespace zr::test {

// While true, every converted-picture buffer is refused.
extern bool refuse_pixel_buffers;

}  // namespace zr::test
