/*
 * Implements the opaque handles: each is a heap struct holding one pthread object, allocated with
 * nothrow new so that running out of memory becomes ENOMEM in errno instead of an exception.
 * Thread start hands a heap-allocated function-and-argument pair to the new thread, which owns it
 * once pthread_create succeeds. Null handles are ignored, or answered with EINVAL by the calls
 * that return a number.
 */
#include "threads/threading.h"

#include <pthread.h>

#include <cerrno>
#include <ctime>
#include <memory>
#include <new>

#include "threads/deadline.h"

namespace zr {

struct sthread {
  pthread_t id{};
};

struct slock {
  pthread_mutex_t mutex{};
};

struct scond {
  pthread_cond_t cond{};
};

namespace {

struct thread_data {
  void (*func)(void*) = nullptr;
  void* userdata = nullptr;
};

void* thread_wrap(void* arg) {
  // Owned here, so it goes even when the function leaves by pthread_exit.
  std::unique_ptr<thread_data> data(static_cast<thread_data*>(arg));
  data->func(data->userdata);
  return nullptr;
}

// A constructor's failure: pthread returns its error number, the caller reads
// errno. What was allocated goes first, so freeing it cannot change errno.
template <typename T, typename... Owned>
T* failed(int err, Owned&... owned) {
  (owned.reset(), ...);
  // Example: pthread_create failing with EAGAIN frees the thread_data, then the sthread, sets
  // errno to EAGAIN and returns null.
  errno = err;
  return nullptr;
}

}  // namespace

sthread* sthread_create(void (*thread_func)(void*), void* userdata) {
  // Refused before anything is allocated, so there is nothing to free.
  if (thread_func == nullptr) return failed<sthread>(EINVAL);
  std::unique_ptr<sthread> thread(new (std::nothrow) sthread{});
  if (!thread) return failed<sthread>(ENOMEM);
  std::unique_ptr<thread_data> data(new (std::nothrow) thread_data{thread_func, userdata});
  if (!data) return failed<sthread>(ENOMEM);
  // On failure the thread never started, so the data and the handle are still owned here and both
  // are freed.
  if (const int rc = pthread_create(&thread->id, nullptr, thread_wrap, data.get()); rc != 0)
    return failed<sthread>(rc, data, thread);
  data.release();  // the new thread owns it now
  return thread.release();
}

int sthread_detach(sthread* thread) {
  if (thread == nullptr) return EINVAL;
  return pthread_detach(thread->id);
}

void sthread_join(sthread* thread) {
  if (thread == nullptr) return;
  pthread_join(thread->id, nullptr);
  // The handle is deleted once the wait returns, so the caller's pointer must not be used again.
  delete thread;
}

void sthread_free(sthread* thread) { delete thread; }

slock* slock_new() {
  std::unique_ptr<slock> lock(new (std::nothrow) slock{});
  if (!lock) return failed<slock>(ENOMEM);
  // A failed init frees the allocation and leaves pthread's error number in errno.
  if (const int rc = pthread_mutex_init(&lock->mutex, nullptr); rc != 0) return failed<slock>(rc, lock);
  return lock.release();
}

void slock_free(slock* lock) {
  if (lock == nullptr) return;
  // The mutex must be unlocked and unused here, as pthread_mutex_destroy requires.
  pthread_mutex_destroy(&lock->mutex);
  delete lock;
}

void slock_lock(slock* lock) {
  if (lock != nullptr) pthread_mutex_lock(&lock->mutex);
}

void slock_unlock(slock* lock) {
  if (lock != nullptr) pthread_mutex_unlock(&lock->mutex);
}

scond* scond_new() {
  std::unique_ptr<scond> cond(new (std::nothrow) scond{});
  if (!cond) return failed<scond>(ENOMEM);
  if (const int rc = pthread_cond_init(&cond->cond, nullptr); rc != 0) return failed<scond>(rc, cond);
  return cond.release();
}

void scond_free(scond* cond) {
  if (cond == nullptr) return;
  pthread_cond_destroy(&cond->cond);
  delete cond;
}

void scond_wait(scond* cond, slock* lock) {
  if (cond == nullptr || lock == nullptr) return;
  // May return without a signal, so callers recheck their condition in a loop.
  pthread_cond_wait(&cond->cond, &lock->mutex);
}

int scond_broadcast(scond* cond) {
  if (cond == nullptr) return EINVAL;
  return pthread_cond_broadcast(&cond->cond);
}

void scond_signal(scond* cond) {
  if (cond != nullptr) pthread_cond_signal(&cond->cond);
}

bool scond_wait_timeout(scond* cond, slock* lock, std::int64_t timeout_us) {
  if (cond == nullptr || lock == nullptr) return false;
  timespec now{};
  // Without a clock reading there is no deadline to wait for.
  if (clock_gettime(CLOCK_REALTIME, &now) != 0) return false;
  // Example: now 100 s + 900000000 ns plus 200000 us gives 101 s + 100000000 ns. A huge time-out
  // is clamped to the largest time_t instead of wrapping.
  const wait_deadline d = scond_deadline(now.tv_sec, now.tv_nsec, timeout_us);
  timespec until{};
  until.tv_sec = static_cast<std::time_t>(d.sec);
  until.tv_nsec = static_cast<long>(d.nsec);
  // ETIMEDOUT and every other error read as false. A spurious wakeup returns true, so callers
  // recheck their condition.
  return pthread_cond_timedwait(&cond->cond, &lock->mutex, &until) == 0;
}

}  // namespace zr
