// libc entry points that route DRM node descriptors to the device model and
// everything else to the C library (or to whatever sits before it, such as a
// sanitizer runtime).
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "engine.h"

// Routes open, open64, openat, openat64, their fortified forms, close, ioctl, read and poll to the
// zrdd_* engine when the path passes zrdd_is_node_path or the descriptor passes zrdd_is_node.
// Every other call goes to the next definition that dlsym(RTLD_NEXT) finds. REAL keeps that lookup
// in a function-local static, so each wrapper resolves its target only on its first call. The
// descriptor wrappers test zrdd_any_node first, which skips the per-descriptor lookup while no
// node is open. zrdd_real_open and zrdd_real_close let the engine reach the underlying calls
// without going through these checks.
#define REAL(name, type) \
  static type real_##name; \
  if (!real_##name) real_##name = (type)dlsym(RTLD_NEXT, #name)

typedef int (*open_fn)(const char*, int, ...);
typedef int (*openat_fn)(int, const char*, int, ...);
typedef int (*close_fn)(int);
typedef int (*ioctl_fn)(int, unsigned long, ...);
typedef ssize_t (*read_fn)(int, void*, size_t);
typedef int (*poll_fn)(struct pollfd*, nfds_t, int);

void zrdd_interpose_anchor(void) {}

int zrdd_real_close(int fd) {
  REAL(close, close_fn);
  return real_close(fd);
}

int zrdd_real_open(const char* path, int flags, mode_t mode) {
  REAL(open, open_fn);
  return real_open(path, flags, mode);
}

// A caller passes a third argument only with O_CREAT or O_TMPFILE, so the mode is read only then.
// __O_TMPFILE shares bits with O_DIRECTORY, so all of its bits must be set; a plain O_DIRECTORY
// open must not match.
static mode_t mode_arg(int flags, va_list ap) {
  return (flags & O_CREAT) || (flags & __O_TMPFILE) == __O_TMPFILE ? (mode_t)va_arg(ap, int) : 0;
}

int open(const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  mode_t mode = mode_arg(flags, ap);
  va_end(ap);
  // A node path goes to the engine with the flags alone; the mode is not passed on.
  if (zrdd_is_node_path(path)) return zrdd_open_node(flags);
  REAL(open, open_fn);
  return real_open(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  mode_t mode = mode_arg(flags, ap);
  va_end(ap);
  if (zrdd_is_node_path(path)) return zrdd_open_node(flags);
  REAL(open64, open_fn);
  return real_open64(path, flags, mode);
}

int openat(int dirfd, const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  mode_t mode = mode_arg(flags, ap);
  va_end(ap);
  if (zrdd_is_node_path(path)) return zrdd_open_node(flags);
  REAL(openat, openat_fn);
  return real_openat(dirfd, path, flags, mode);
}

int openat64(int dirfd, const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  mode_t mode = mode_arg(flags, ap);
  va_end(ap);
  if (zrdd_is_node_path(path)) return zrdd_open_node(flags);
  REAL(openat64, openat_fn);
  return real_openat64(dirfd, path, flags, mode);
}

// The fortified variants that _FORTIFY_SOURCE builds call.
int __open_2(const char* path, int flags) { return open(path, flags); }
int __open64_2(const char* path, int flags) { return open64(path, flags); }
int __openat_2(int dirfd, const char* path, int flags) { return openat(dirfd, path, flags); }
int __openat64_2(int dirfd, const char* path, int flags) { return openat64(dirfd, path, flags); }

int close(int fd) {
  // The engine forgets the descriptor before the real close, so a later open that reuses the
  // number is not taken for a node.
  if (zrdd_any_node() && zrdd_is_node(fd)) zrdd_forget_node(fd);
  return zrdd_real_close(fd);
}

int ioctl(int fd, unsigned long request, ...) {
  va_list ap;
  va_start(ap, request);
  // The third argument is always read as a pointer and passed on unchanged, whatever the request.
  void* arg = va_arg(ap, void*);
  va_end(ap);
  if (zrdd_any_node() && zrdd_is_node(fd)) return zrdd_ioctl(fd, request, arg);
  REAL(ioctl, ioctl_fn);
  return real_ioctl(fd, request, arg);
}

ssize_t read(int fd, void* buf, size_t count) {
  if (zrdd_any_node() && zrdd_is_node(fd)) return zrdd_read(fd, buf, count);
  REAL(read, read_fn);
  return real_read(fd, buf, count);
}

// Node descriptors are memfds, which a real poll always calls readable; they
// are answered here and left out of the real call.
int poll(struct pollfd* fds, nfds_t nfds, int timeout) {
  REAL(poll, poll_fn);
  // The copy holds 64 entries, so a larger set goes straight to the real poll without node
  // handling.
  if (!zrdd_any_node() || nfds == 0 || nfds > 64) return real_poll(fds, nfds, timeout);
  struct pollfd copy[64];
  int nodes = 0, ready = 0;
  for (nfds_t i = 0; i < nfds; ++i) {
    copy[i] = fds[i];
    copy[i].revents = 0;
    fds[i].revents = 0;
    if (fds[i].fd >= 0 && zrdd_is_node(fds[i].fd)) {
      ++nodes;
      // A negative fd makes the real poll skip this entry and leave its revents at 0.
      copy[i].fd = -1;
      fds[i].revents = zrdd_poll_events(fds[i].fd, fds[i].events);
      if (fds[i].revents) ++ready;
    }
  }
  if (nodes == 0) return real_poll(fds, nfds, timeout);
  // If a node is already ready, the timeout is 0 so the real call does not block. For example, one
  // readable node and an idle socket return 1 at once.
  int rc = real_poll(copy, nfds, ready ? 0 : timeout);
  if (rc < 0) return rc;
  for (nfds_t i = 0; i < nfds; ++i) {
    if (copy[i].fd < 0) continue;
    fds[i].revents = copy[i].revents;
    if (fds[i].revents) ++ready;
  }
  // Like poll, the result counts entries with nonzero revents, both node and real.
  return ready;
}
