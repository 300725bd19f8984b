#include "display/drm_report.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace zr::drm {

void report(const char* what) { std::fprintf(stderr, "%s\n", what); }

void report_errno(const char* what) {
  const int err = errno;
  std::fprintf(stderr, "%s: %s\n", what, std::strerror(err));
  errno = err;
}

}  // namespace zr::drm
