// Thin wrappers over POSIX threads, mutexes and condition variables. Each
// object lives on the heap behind an opaque handle. Failures are POSIX error
// numbers (strerror gives their text): returned by the calls that return a
// number, left in errno by those that return a handle.
#pragma once

#include <cstdint>

namespace zr {

struct sthread;
struct slock;
struct scond;

// Runs `thread_func(userdata)` on a new thread; none (nullptr) on failure,
// with errno saying why.
sthread* sthread_create(void (*thread_func)(void*), void* userdata);
// The result of pthread_detach. The handle stays allocated: release it with
// sthread_free once it is no longer wanted (the thread never touches it).
int sthread_detach(sthread* thread);
// Waits for the thread to end, then releases the handle.
void sthread_join(sthread* thread);
// Releases the handle of a detached thread without waiting; none does nothing.
void sthread_free(sthread* thread);

// None (nullptr) on failure, with errno saying why.
slock* slock_new();
void slock_free(slock* lock);  // none does nothing
void slock_lock(slock* lock);
void slock_unlock(slock* lock);

// None (nullptr) on failure, with errno saying why.
scond* scond_new();
void scond_free(scond* cond);  // none does nothing
// `lock` must be held by the caller; it is held again on return.
void scond_wait(scond* cond, slock* lock);
int scond_broadcast(scond* cond);
void scond_signal(scond* cond);
// Waits at most `timeout_us` microseconds of the real-time clock. True when
// woken before the deadline, false when it passed or the wait failed.
bool scond_wait_timeout(scond* cond, slock* lock, std::int64_t timeout_us);

}  // namespace zr
