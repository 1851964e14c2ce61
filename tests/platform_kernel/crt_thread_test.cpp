// crt_beginthread: argument, detached start and the stack size asked for.
#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <pthread.h>

#include "tests/platform_kernel/kernel_test_util.h"

namespace {

// Starts threads with crt_beginthread and checks from the inside what they were given. The test
// passes the address of a probe on its own stack; record reads the attributes of its running
// thread, fills the probe under the lock and signals. A detached thread cannot be joined, so the
// test waits on the finished flag instead, for at most ten seconds.
struct probe {
  std::mutex lock;
  std::condition_variable done;
  bool finished = false;
  void *seen_argument = nullptr;
  size_t stack_size = 0;
  bool detached = false;
};

void record(void *argument) {
  auto *p = static_cast<probe *>(argument);
  pthread_attr_t attr;
  size_t size = 0;
  int state = 0;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    pthread_attr_getstacksize(&attr, &size);
    pthread_attr_getdetachstate(&attr, &state);
    pthread_attr_destroy(&attr);
  }
  std::lock_guard<std::mutex> guard(p->lock);
  p->seen_argument = argument;
  p->stack_size = size;
  p->detached = state == PTHREAD_CREATE_DETACHED;
  p->finished = true;
  // Signalling under the lock keeps the waiter from returning and destroying the probe while
  // notify_one still uses it.
  p->done.notify_one();
}

TEST(CrtThread, StartsWithArgumentAndStackSize) {
  for (unsigned int asked : {20480u, 32768u, 1024u}) {
    SCOPED_TRACE(asked);
    probe p;
    uintptr_t handle = crt_beginthread(record, asked, &p);
    ASSERT_NE(handle, static_cast<uintptr_t>(-1));
    std::unique_lock<std::mutex> guard(p.lock);
    ASSERT_TRUE(p.done.wait_for(guard, std::chrono::seconds(10), [&] { return p.finished; }));
    EXPECT_EQ(p.seen_argument, &p);
    EXPECT_TRUE(p.detached);
    // Requests below the system minimum are raised to it: with a minimum of 16384, asking for 1024
    // must give at least 16384, while 32768 stands.
    size_t least = asked < static_cast<size_t>(PTHREAD_STACK_MIN) ? PTHREAD_STACK_MIN : asked;
#ifdef HALVERN_SANITIZE
    least = std::max<size_t>(least, 1u << 20);
#else
    EXPECT_LT(p.stack_size, least + 65536);  // honoured, not silently enlarged
#endif
    EXPECT_GE(p.stack_size, least);
  }
}

TEST(CrtThread, NullRoutineFails) {
  EXPECT_EQ(crt_beginthread(nullptr, 0, nullptr), static_cast<uintptr_t>(-1));
}

}  // namespace
