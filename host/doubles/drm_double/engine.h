// Between the libc interposers (interpose.c) and the device model.
#pragma once

#include <stddef.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

// Non-zero when some node is open: lets the interposers skip the lock.
int zrdd_any_node(void);
int zrdd_is_node_path(const char* path);
int zrdd_is_node(int fd);
// A new node descriptor, or -1 with errno.
int zrdd_open_node(int flags);
// Forgets the node; the caller then closes the descriptor.
void zrdd_forget_node(int fd);
int zrdd_ioctl(int fd, unsigned long request, void* arg);
ssize_t zrdd_read(int fd, void* buf, size_t count);
// Poll events a node reports now (POLLIN when an event waits).
short zrdd_poll_events(int fd, short wanted);

// Appends a time point when ZR_DRMDOUBLE_TIMES names a log; `what` may be null.
void zrdd_time_point(const char* event, const char* what);

// The C library's own functions, found past the interposers.
int zrdd_real_close(int fd);
int zrdd_real_open(const char* path, int flags, mode_t mode);
void zrdd_interpose_anchor(void);

#ifdef __cplusplus
}
#endif
