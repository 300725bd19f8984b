/*
 * Checks the thread, lock and condition wrappers. It covers joining running and finished threads,
 * a thread leaving by pthread_exit, detaching then freeing a handle, null handles, broadcast to
 * several waiters, and timed waits that are signalled or not. Each waiting test holds the lock and
 * rechecks a flag in a loop, so a wake without a post, or a post made before the wait, is still
 * handled.
 */
#include "threads/threading.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

using namespace zr;

// A lock, a condition and a flag, for threads that report to the test.
struct Mailbox {
  // The lock and condition are made when a Mailbox is built; the destructor frees the condition
  // before the lock.
  slock* lock = slock_new();
  scond* cond = scond_new();
  int value = 0;
  bool posted = false;

  ~Mailbox() {
    scond_free(cond);
    slock_free(lock);
  }
  // The value and flag are set under the lock before the signal, so a waiter that tests `posted`
  // under the same lock cannot miss the post.
  void post(int v) {
    slock_lock(lock);
    value = v;
    posted = true;
    scond_signal(cond);
    slock_unlock(lock);
  }
};

TEST(Sthread, JoinWaitsForTheThreadOrReturnsWhenItHasEnded) {
  std::atomic<int> seen{0};
  auto body = [](void* p) { static_cast<std::atomic<int>*>(p)->fetch_add(1); };
  sthread* running = sthread_create(body, &seen);
  ASSERT_NE(running, nullptr);
  sthread_join(running);
  EXPECT_EQ(seen.load(), 1);

  // The loop waits until the body has run, so this join is on a thread that has most likely
  // already ended.
  sthread* ended = sthread_create(body, &seen);
  ASSERT_NE(ended, nullptr);
  while (seen.load() < 2) sched_yield();
  sthread_join(ended);
  EXPECT_EQ(seen.load(), 2);
}

TEST(Sthread, ThreadLeavingByPthreadExitStillReleasesItsStartRecord) {
  // pthread_exit ends the thread without returning from the body.
  sthread* t = sthread_create([](void*) { pthread_exit(nullptr); }, nullptr);
  ASSERT_NE(t, nullptr);
  sthread_join(t);  // the leak checker of the sanitizer build would catch a lost record
}

TEST(Sthread, DetachedThreadRunsAndItsHandleMayBeReleased) {
  Mailbox box;
  sthread* t = sthread_create([](void* p) { static_cast<Mailbox*>(p)->post(7); }, &box);
  ASSERT_NE(t, nullptr);
  // The handle is freed right after detaching, while the thread may still be running; `box`
  // outlives the thread's post because the test waits for it.
  EXPECT_EQ(sthread_detach(t), 0);
  sthread_free(t);
  slock_lock(box.lock);
  while (!box.posted) scond_wait(box.cond, box.lock);
  slock_unlock(box.lock);
  EXPECT_EQ(box.value, 7);
}

TEST(Sthread, NoneIsRefusedOrIgnored) {
  slock_free(nullptr);
  scond_free(nullptr);
  errno = 0;
  EXPECT_EQ(sthread_create(nullptr, nullptr), nullptr);
  EXPECT_EQ(errno, EINVAL);  // a handle's failure is told through errno
  EXPECT_EQ(sthread_detach(nullptr), EINVAL);
  sthread_join(nullptr);
  sthread_free(nullptr);
}

// The workers and the test share one condition. Each worker broadcasts after counting itself so
// the test, waiting for `waiting == 3`, wakes even if another worker is also asleep on the
// condition.
TEST(SlockScond, BroadcastWakesEveryWaiter) {
  struct Gate {
    slock* lock = slock_new();
    scond* cond = scond_new();
    bool open = false;
    int waiting = 0;
    int through = 0;
  } gate;
  auto body = [](void* p) {
    auto* g = static_cast<Gate*>(p);
    slock_lock(g->lock);
    ++g->waiting;
    scond_broadcast(g->cond);
    while (!g->open) scond_wait(g->cond, g->lock);
    ++g->through;
    slock_unlock(g->lock);
  };
  std::vector<sthread*> threads;
  for (int i = 0; i < 3; ++i) threads.push_back(sthread_create(body, &gate));
  slock_lock(gate.lock);
  while (gate.waiting < 3) scond_wait(gate.cond, gate.lock);
  // `open` is set and broadcast while the lock is held, so no worker can test `open` and then
  // sleep after the broadcast.
  gate.open = true;
  EXPECT_EQ(scond_broadcast(gate.cond), 0);
  slock_unlock(gate.lock);
  for (sthread* t : threads) sthread_join(t);
  EXPECT_EQ(gate.through, 3);
  scond_free(gate.cond);
  slock_free(gate.lock);
}

// The largest time-out too: a deadline that wrapped round (a 32-bit clock)
// would lie in the past and the wait would give up at once.
TEST(ScondWaitTimeout, SignalledInTimeReturnsTrue) {
  // The time-outs are 10 s, written as 10 * 1000000 microseconds, and the largest value.
  for (std::int64_t timeout : {std::int64_t{10} * 1000000, std::numeric_limits<std::int64_t>::max()}) {
    Mailbox box;
    // The lock is taken before the thread starts, so its post blocks until the first timed wait
    // releases the lock.
    slock_lock(box.lock);
    sthread* t = sthread_create([](void* p) { static_cast<Mailbox*>(p)->post(1); }, &box);
    ASSERT_NE(t, nullptr);
    bool woken = true;
    while (!box.posted && woken) woken = scond_wait_timeout(box.cond, box.lock, timeout);
    EXPECT_TRUE(woken) << "time-out " << timeout;
    slock_unlock(box.lock);
    sthread_join(t);
  }
}

TEST(ScondWaitTimeout, NobodySignalsReturnsFalse) {
  Mailbox box;
  slock_lock(box.lock);
  // 20000 microseconds is 20 ms with nobody to signal; zero and negative time-outs must also
  // report a time-out.
  EXPECT_FALSE(scond_wait_timeout(box.cond, box.lock, 20000));
  EXPECT_FALSE(scond_wait_timeout(box.cond, box.lock, 0));
  EXPECT_FALSE(scond_wait_timeout(box.cond, box.lock, -5));
  slock_unlock(box.lock);
}

}  // namespace
