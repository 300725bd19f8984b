/*
 * Opens the file and reads until it has n bytes, reaches end of file or hits an error, then
 * returns the count read.
 */
#include "image/file_sniff.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace zr {

long read_head(const char* name, unsigned char* out, std::size_t n) {
  const int fd = ::open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = ::read(fd, out + got, n - got);
    // An interrupted read is retried instead of ending the read short.
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<std::size_t>(r);
  }
  ::close(fd);
  return static_cast<long>(got);
}

}  // namespace zr
