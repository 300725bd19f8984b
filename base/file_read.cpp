/*
 * Reads until n bytes arrive or the file ends, and unique_fd closes the descriptor on every
 * return.
 */
#include "base/file_read.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base/unique_fd.h"

namespace zr {

long read_file_head(const char* path, void* out, std::size_t n) {
  const unique_fd fd(::open(path, O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return -1;
  auto* p = static_cast<unsigned char*>(out);
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = ::read(fd.get(), p + got, n - got);
    // A signal that interrupts the read before any data arrives is retried instead of failing.
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  return static_cast<long>(got);
}

}  // namespace zr
