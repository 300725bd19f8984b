#include "threads/threading.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

using namespace zr;

// A lock, a condition and a flag, for threads that report to the test.
struct Mailbox {
  slock* lock = slock_new();
  scond* cond = scond_new();
  int value = 0;
  bool posted = false;

  ~Mailbox() {
    scond_free(cond);
    slock_free(lock);
  }
  void post(int v) {
    slock_lock(lock);
    value = v;
    posted = true;
    scond_signal(cond);
    slock_unlock(lock);
  }
};

TEST(Sthread, JoinSeesTheWorkOfTheThreadAndReleasesTheHandle) {
  int seen = 0;
  sthread* t = sthread_create([](void* p) { *static_cast<int*>(p) = 42; }, &seen);
  ASSERT_NE(t, nullptr);
  sthread_join(t);
  EXPECT_EQ(seen, 42);
}

TEST(Sthread, JoinOfAThreadThatHasEndedReturns) {
  std::atomic<bool> done{false};
  sthread* t = sthread_create([](void* p) { static_cast<std::atomic<bool>*>(p)->store(true); }, &done);
  ASSERT_NE(t, nullptr);
  while (!done.load()) sched_yield();
  sthread_join(t);
  EXPECT_TRUE(done.load());
}

TEST(Sthread, ThreadLeavingByPthreadExitStillReleasesItsStartRecord) {
  sthread* t = sthread_create([](void*) { pthread_exit(nullptr); }, nullptr);
  ASSERT_NE(t, nullptr);
  sthread_join(t);  // the leak checker of the sanitizer build would catch a lost record
}

TEST(Sthread, DetachedThreadRunsAndItsHandleMayBeReleased) {
  Mailbox box;
  sthread* t = sthread_create([](void* p) { static_cast<Mailbox*>(p)->post(7); }, &box);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(sthread_detach(t), 0);
  sthread_free(t);
  slock_lock(box.lock);
  while (!box.posted) scond_wait(box.cond, box.lock);
  slock_unlock(box.lock);
  EXPECT_EQ(box.value, 7);
}

TEST(Sthread, NoneIsRefused) {
  EXPECT_EQ(sthread_create(nullptr, nullptr), nullptr);
  EXPECT_NE(sthread_detach(nullptr), 0);
  sthread_join(nullptr);
  sthread_free(nullptr);
}

TEST(SlockScond, FreeOfNoneDoesNothing) {
  slock_free(nullptr);
  scond_free(nullptr);
  EXPECT_NE(scond_broadcast(nullptr), 0);
  EXPECT_FALSE(scond_wait_timeout(nullptr, nullptr, 0));
}

TEST(SlockScond, LockKeepsConcurrentIncrementsWhole) {
  struct Shared {
    slock* lock = slock_new();
    long count = 0;
  } shared;
  ASSERT_NE(shared.lock, nullptr);
  auto body = [](void* p) {
    auto* s = static_cast<Shared*>(p);
    for (int i = 0; i < 20000; ++i) {
      slock_lock(s->lock);
      ++s->count;
      slock_unlock(s->lock);
    }
  };
  std::vector<sthread*> threads;
  for (int i = 0; i < 4; ++i) threads.push_back(sthread_create(body, &shared));
  for (sthread* t : threads) {
    ASSERT_NE(t, nullptr);
    sthread_join(t);
  }
  EXPECT_EQ(shared.count, 80000);
  slock_free(shared.lock);
}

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
  gate.open = true;
  EXPECT_EQ(scond_broadcast(gate.cond), 0);
  slock_unlock(gate.lock);
  for (sthread* t : threads) sthread_join(t);
  EXPECT_EQ(gate.through, 3);
  scond_free(gate.cond);
  slock_free(gate.lock);
}

TEST(ScondWaitTimeout, SignalledInTimeReturnsTrue) {
  Mailbox box;
  slock_lock(box.lock);
  sthread* t = sthread_create([](void* p) { static_cast<Mailbox*>(p)->post(1); }, &box);
  ASSERT_NE(t, nullptr);
  bool woken = true;
  while (!box.posted && woken) woken = scond_wait_timeout(box.cond, box.lock, 10 * 1000000);
  EXPECT_TRUE(woken);
  EXPECT_TRUE(box.posted);
  slock_unlock(box.lock);
  sthread_join(t);
}

// A deadline that wrapped round (a 32-bit clock) would lie in the past and the
// wait would give up at once.
TEST(ScondWaitTimeout, LargestTimeoutStillWaitsForTheSignal) {
  Mailbox box;
  slock_lock(box.lock);
  sthread* t = sthread_create([](void* p) { static_cast<Mailbox*>(p)->post(1); }, &box);
  ASSERT_NE(t, nullptr);
  bool woken = true;
  while (!box.posted && woken) {
    woken = scond_wait_timeout(box.cond, box.lock, std::numeric_limits<std::int64_t>::max());
  }
  EXPECT_TRUE(woken);
  slock_unlock(box.lock);
  sthread_join(t);
}

TEST(ScondWaitTimeout, NobodySignalsReturnsFalse) {
  Mailbox box;
  slock_lock(box.lock);
  EXPECT_FALSE(scond_wait_timeout(box.cond, box.lock, 20000));
  EXPECT_FALSE(scond_wait_timeout(box.cond, box.lock, 0));
  EXPECT_FALSE(scond_wait_timeout(box.cond, box.lock, -5));

  slock_unlock(box.lock);
}

}  // namespace
