// Reads the first bytes of a file for format identification.
#pragma once

#include <cstddef>

namespace zr {

// Fills `out` with up to `n` leading bytes; returns how many were read, or -1
// when the file cannot be opened.
long read_head(const char* name, unsigned char* out, std::size_t n);

}  // namespace zr
