// Reading the first bytes of a small file in one call.
#pragma once

#include <cstddef>

namespace zr {

// Fills `out` with up to `n` leading bytes of the file `path`; returns how many
// were read (fewer at the end of the file), or -1 when the file cannot be
// opened or a read fails.
long read_file_head(const char* path, void* out, std::size_t n);

}  // namespace zr
