// Crash-safe replacement of a small file.
#pragma once

#include <cstddef>
#include <string>

#include "storage/storage_result.h"

namespace zr {

// Puts `data` in `path` so that a crash or power cut at any moment leaves
// either the old contents or the new ones, whole: the bytes go to
// "<path>.tmp" in the same folder, are synchronised to storage, renamed over
// `path`, and then the folder is synchronised. A file at `path` that this
// process may not write is left alone, as an open for writing would refuse
// it. STORAGE_WRITE_FAILED on any failure, with errno saying why; the old
// file is then untouched and no temporary file is left.
storage_result replace_file(const std::string& path, const void* data, std::size_t size);

}  // namespace zr
