/*
 * Each function prints its message and a newline to standard error and returns -1, the failure
 * value a DRM step hands back.
 */
#include "display/drm_report.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace zr::drm {

int report(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  return -1;
}

int report_errno(const char* what) {
  const int err = errno;
  std::fprintf(stderr, "%s: %s\n", what, std::strerror(err));
  errno = err;
  return -1;
}

}  // namespace zr::drm
