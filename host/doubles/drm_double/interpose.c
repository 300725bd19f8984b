// libc entry points that route DRM node descriptors to the device model and
// everything else to the C library (or to whatever sits before it, such as a
// sanitizer runtime).
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include "engine.h"

#define REAL(name, type)                                                 \
  static type real_cache_##name;                                         \
  type real_##name = __atomic_load_n(&real_cache_##name, __ATOMIC_ACQUIRE); \
  if (!real_##name) {                                                    \
    real_##name = (type)dlsym(RTLD_NEXT, #name);                         \
    __atomic_store_n(&real_cache_##name, real_##name, __ATOMIC_RELEASE); \
  }                                                                      \
  (void)0

typedef int (*open_fn)(const char*, int, ...);
typedef int (*openat_fn)(int, const char*, int, ...);
typedef int (*close_fn)(int);
typedef int (*ioctl_fn)(int, unsigned long, ...);
typedef ssize_t (*read_fn)(int, void*, size_t);
typedef int (*poll_fn)(struct pollfd*, nfds_t, int);
typedef FILE* (*fopen_fn)(const char*, const char*);
typedef int (*fclose_fn)(FILE*);
typedef int (*usleep_fn)(useconds_t);

void zrdd_interpose_anchor(void) {}

int zrdd_real_close(int fd) {
  REAL(close, close_fn);
  return real_close(fd);
}

int zrdd_real_open(const char* path, int flags, mode_t mode) {
  REAL(open, open_fn);
  return real_open(path, flags, mode);
}

// Time points (ZR_DRMDOUBLE_TIMES): each process with the double preloaded,
// the shells a program starts included, appends lines
// "<CLOCK_MONOTONIC ns> <pid> <event>[ <what>]" to the file. Off when unset.
enum { kMaxWatch = 8, kMaxWatchedFiles = 16 };
static int times_fd = -1;
static char watch[kMaxWatch][256];
static int watch_count;
static pthread_mutex_t times_mu = PTHREAD_MUTEX_INITIALIZER;
// Descriptors and streams open on watched paths: key, index in watch.
static uintptr_t watched_key[kMaxWatchedFiles];
static int watched_what[kMaxWatchedFiles];

void zrdd_time_point(const char* event, const char* what) {
  if (times_fd < 0) return;
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  char line[320];
  int n = snprintf(line, sizeof line, "%lld %d %s%s%s\n",
                   (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec, (int)getpid(), event,
                   what ? " " : "", what ? what : "");
  if (n <= 0) return;
  if ((size_t)n >= sizeof line) n = (int)sizeof line - 1;
  // One write per line: O_APPEND keeps the lines of several processes whole.
  // A line that cannot be written is lost; the program goes on as it would.
  ssize_t written = write(times_fd, line, (size_t)n);
  (void)written;
}

static int watched(const char* path) {
  size_t len = path ? strlen(path) : 0;
  for (int i = 0; i < watch_count; ++i) {
    size_t w = strlen(watch[i]);
    if (len >= w && memcmp(path + len - w, watch[i], w) == 0) return i;
  }
  return -1;
}

static void time_opened(const char* path, uintptr_t key) {
  int what = watched(path);
  if (what < 0) return;
  pthread_mutex_lock(&times_mu);
  for (int i = 0; i < kMaxWatchedFiles; ++i) {
    if (watched_key[i]) continue;
    watched_key[i] = key;
    watched_what[i] = what;
    break;
  }
  pthread_mutex_unlock(&times_mu);
  zrdd_time_point("open", watch[what]);
}

static void time_closing(uintptr_t key) {
  int what = -1;
  pthread_mutex_lock(&times_mu);
  for (int i = 0; i < kMaxWatchedFiles; ++i) {
    if (watched_key[i] != key) continue;
    watched_key[i] = 0;
    what = watched_what[i];
    break;
  }
  pthread_mutex_unlock(&times_mu);
  if (what >= 0) zrdd_time_point("close", watch[what]);
}

// Descriptors and streams share the table: a descriptor is kept as fd + 1,
// a stream by its address, which is never that small.
static uintptr_t fd_key(int fd) { return (uintptr_t)fd + 1; }

static int opened(const char* path, int fd) {
  if (times_fd >= 0 && fd >= 0) time_opened(path, fd_key(fd));
  return fd;
}

__attribute__((constructor)) static void times_start(void) {
  const char* path = getenv("ZR_DRMDOUBLE_TIMES");
  if (!path || !*path) return;
  times_fd = zrdd_real_open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  // Path endings whose opens and closes are time points, split by blanks or commas.
  const char* w = getenv("ZR_DRMDOUBLE_WATCH");
  while (w && *w && watch_count < kMaxWatch) {
    size_t skip = strspn(w, " ,"), len = strcspn(w + skip, " ,");
    if (len > 0 && len < sizeof watch[0]) memcpy(watch[watch_count++], w + skip, len);
    w += skip + len;
  }
  // The loader has mapped and relocated everything: what follows is the program's.
  zrdd_time_point("main", NULL);
}

static mode_t mode_arg(int flags, va_list ap) {
  return (flags & O_CREAT) || (flags & __O_TMPFILE) == __O_TMPFILE ? (mode_t)va_arg(ap, int) : 0;
}

int open(const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  mode_t mode = mode_arg(flags, ap);
  va_end(ap);
  if (zrdd_is_node_path(path)) return zrdd_open_node(flags);
  REAL(open, open_fn);
  return opened(path, real_open(path, flags, mode));
}

int open64(const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  mode_t mode = mode_arg(flags, ap);
  va_end(ap);
  if (zrdd_is_node_path(path)) return zrdd_open_node(flags);
  REAL(open64, open_fn);
  return opened(path, real_open64(path, flags, mode));
}

int openat(int dirfd, const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  mode_t mode = mode_arg(flags, ap);
  va_end(ap);
  if (zrdd_is_node_path(path)) return zrdd_open_node(flags);
  REAL(openat, openat_fn);
  return opened(path, real_openat(dirfd, path, flags, mode));
}

int openat64(int dirfd, const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  mode_t mode = mode_arg(flags, ap);
  va_end(ap);
  if (zrdd_is_node_path(path)) return zrdd_open_node(flags);
  REAL(openat64, openat_fn);
  return opened(path, real_openat64(dirfd, path, flags, mode));
}

// The fortified variants that _FORTIFY_SOURCE builds call.
int __open_2(const char* path, int flags) { return open(path, flags); }
int __open64_2(const char* path, int flags) { return open64(path, flags); }
int __openat_2(int dirfd, const char* path, int flags) { return openat(dirfd, path, flags); }
int __openat64_2(int dirfd, const char* path, int flags) { return openat64(dirfd, path, flags); }

int close(int fd) {
  if (times_fd >= 0) time_closing(fd_key(fd));
  if (zrdd_any_node() && zrdd_is_node(fd)) zrdd_forget_node(fd);
  return zrdd_real_close(fd);
}

// Streams only for the time points: the C library opens and closes their
// descriptors without going through the functions above.
FILE* fopen(const char* path, const char* mode) {
  REAL(fopen, fopen_fn);
  FILE* f = real_fopen(path, mode);
  if (times_fd >= 0 && f) time_opened(path, (uintptr_t)f);
  return f;
}

FILE* fopen64(const char* path, const char* mode) {
  REAL(fopen64, fopen_fn);
  FILE* f = real_fopen64(path, mode);
  if (times_fd >= 0 && f) time_opened(path, (uintptr_t)f);
  return f;
}

int fclose(FILE* f) {
  if (times_fd >= 0) time_closing((uintptr_t)f);
  REAL(fclose, fclose_fn);
  return real_fclose(f);
}

// The first sleep of a process that shows something: a display program's
// presenting loop has begun, so its first frame is on the plane.
int usleep(useconds_t us) {
  static int slept;
  if (times_fd >= 0 && !slept && zrdd_any_node()) {
    slept = 1;
    zrdd_time_point("sleep", NULL);
  }
  REAL(usleep, usleep_fn);
  return real_usleep(us);
}

int ioctl(int fd, unsigned long request, ...) {
  va_list ap;
  va_start(ap, request);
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
  if (!zrdd_any_node() || nfds == 0 || nfds > 64) return real_poll(fds, nfds, timeout);
  struct pollfd copy[64];
  int nodes = 0, ready = 0;
  for (nfds_t i = 0; i < nfds; ++i) {
    copy[i] = fds[i];
    copy[i].revents = 0;
    fds[i].revents = 0;
    if (fds[i].fd >= 0 && zrdd_is_node(fds[i].fd)) {
      ++nodes;
      copy[i].fd = -1;
      fds[i].revents = zrdd_poll_events(fds[i].fd, fds[i].events);
      if (fds[i].revents) ++ready;
    }
  }
  if (nodes == 0) return real_poll(fds, nfds, timeout);
  int rc = real_poll(copy, nfds, ready ? 0 : timeout);
  if (rc < 0) return rc;
  for (nfds_t i = 0; i < nfds; ++i) {
    if (copy[i].fd < 0) continue;
    fds[i].revents = copy[i].revents;
    if (fds[i].revents) ++ready;
  }
  return ready;
}
