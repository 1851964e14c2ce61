// Session threads: every session runs at once on a thread of its own, a
// thread whose session has ended takes the next one, and no more than a
// bounded number wait.
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "poppass/session_threads.h"

namespace {

using namespace std::chrono_literals;

constexpr unsigned int plain_stack = 32768;

// Polls until done() holds or 20 seconds pass (generous: the suite runs on
// a loaded machine); the final value of done().
template <typename Done>
bool eventually(Done done) {
  const auto end = std::chrono::steady_clock::now() + 20s;
  while (!done() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(2ms);
  return done();
}

// Work that notes the thread it ran on and the stack it had, then holds
// until released.
struct held_work {
  std::mutex lock;
  std::condition_variable changed;
  int started = 0;
  int finished = 0;
  bool released = false;
  std::set<pid_t> threads;  // kernel thread ids, never reused this soon
  size_t smallest_stack = SIZE_MAX;

  static void run(void *raw) {
    auto &w = *static_cast<held_work *>(raw);
    pthread_attr_t attr;
    size_t stack = 0;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
      pthread_attr_getstacksize(&attr, &stack);
      pthread_attr_destroy(&attr);
    }
    std::unique_lock<std::mutex> guard(w.lock);
    w.threads.insert(gettid());
    w.smallest_stack = std::min(w.smallest_stack, stack);
    ++w.started;
    w.changed.notify_all();
    w.changed.wait_for(guard, 30s, [&w] { return w.released; });
    ++w.finished;
    w.changed.notify_all();
  }
  void release() {
    std::lock_guard<std::mutex> guard(lock);
    released = true;
    changed.notify_all();
  }
  // True when count sessions have started (and are held) in time.
  bool wait_started(int count) {
    std::unique_lock<std::mutex> guard(lock);
    return changed.wait_for(guard, 30s, [&] { return started >= count; });
  }
  bool wait_finished(int count) {
    std::unique_lock<std::mutex> guard(lock);
    return changed.wait_for(guard, 30s, [&] { return finished >= count; });
  }
};

// A finished session's thread takes the next session of its stack size;
// a session with a larger stack never takes it, one with a smaller stack
// does when no thread of its own size waits (after a burst of large-stack
// sessions the waiting list may hold nothing else).
TEST(SessionThreads, AWaitingThreadTakesSessionsItsStackCanHold) {
  // Sizes no other test uses, so that no thread of them waits yet.
  constexpr unsigned int stack = 3 * 65536;
  constexpr unsigned int larger_stack = 4 * 65536;
  constexpr unsigned int smaller_stack = 2 * 65536;
  held_work first;
  const int waiting_before = session_threads_waiting();
  ASSERT_EQ(session_thread_run(held_work::run, stack, &first), 1);
  ASSERT_TRUE(first.wait_started(1));
  first.release();
  ASSERT_TRUE(first.wait_finished(1));
  ASSERT_TRUE(eventually([&] { return session_threads_waiting() > waiting_before; }));
  const pid_t waiting_thread = *first.threads.begin();

  // Held to the end, so that its thread never waits for other work.
  held_work larger;
  ASSERT_EQ(session_thread_run(held_work::run, larger_stack, &larger), 1);
  ASSERT_TRUE(larger.wait_started(1));
  EXPECT_NE(*larger.threads.begin(), waiting_thread) << "a thread took work its stack is too small for";
  EXPECT_GE(larger.smallest_stack, larger_stack);

  held_work same;
  ASSERT_EQ(session_thread_run(held_work::run, stack, &same), 1);
  ASSERT_TRUE(same.wait_started(1));
  EXPECT_EQ(*same.threads.begin(), waiting_thread) << "the waiting thread was not reused";
  same.release();
  ASSERT_TRUE(same.wait_finished(1));
  ASSERT_TRUE(eventually([&] { return session_threads_waiting() > waiting_before; }));

  held_work smaller;
  ASSERT_EQ(session_thread_run(held_work::run, smaller_stack, &smaller), 1);
  ASSERT_TRUE(smaller.wait_started(1));
  EXPECT_EQ(*smaller.threads.begin(), waiting_thread) << "a smaller session started a thread while one waited";
  EXPECT_GE(smaller.smallest_stack, smaller_stack);
  smaller.release();
  larger.release();
  ASSERT_TRUE(smaller.wait_finished(1));
  ASSERT_TRUE(larger.wait_finished(1));
}

// Last, since it leaves the waiting list full. Sessions that all hold at once must all be running: a thread busy with
// one session never queues the next behind it.
TEST(SessionThreads, ManySessionsRunAtOnceEachOnItsOwnThread) {
  constexpr int sessions = 150;
  held_work w;
  for (int i = 0; i < sessions; ++i) ASSERT_EQ(session_thread_run(held_work::run, plain_stack, &w), 1);
  ASSERT_TRUE(w.wait_started(sessions)) << "only " << w.started << " of " << sessions << " sessions ran";
  EXPECT_EQ(w.threads.size(), static_cast<size_t>(sessions));
  EXPECT_GE(w.smallest_stack, plain_stack);
  w.release();
  ASSERT_TRUE(w.wait_finished(sessions));
  // Of the threads that are now free, a bounded number wait; the rest end.
  EXPECT_TRUE(eventually([] { return session_threads_waiting() == 64; })) << session_threads_waiting();
}

TEST(SessionThreads, NoRoutineIsRefused) { EXPECT_EQ(session_thread_run(nullptr, plain_stack, nullptr), 0); }

}  // namespace
