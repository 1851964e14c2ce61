#include "poppass/session_threads.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>

namespace {
// Enough waiting threads to meet a burst of new connections without
// starting threads; more than that end, so that a quiet service holds
// little memory. A thread that waits this long with no work ends as well.
constexpr int32_t max_waiting = 64;
constexpr auto wait_limit = std::chrono::seconds(15);

struct session_work {
  crt_thread_start routine;
  void *argument;
};

// One thread between two sessions; it lives on that thread's stack.
struct waiting_thread {
  unsigned int stack_size;
  std::condition_variable wake;
  session_work work{nullptr, nullptr};
};

// Made once and never destroyed: waiting threads outlive static destructors
// when the process exits.
struct thread_pool {
  std::mutex lock;
  waiting_thread *waiting[max_waiting] = {};  // the most recent last
  int32_t count = 0;
};
thread_pool &pool = *new thread_pool;

// Under the pool's lock: takes entry i out of the waiting list.
void take_out(int32_t i) {
  for (int32_t j = i + 1; j < pool.count; ++j) pool.waiting[j - 1] = pool.waiting[j];
  --pool.count;
}

// Under the pool's lock: takes w out of the waiting list.
void leave_waiting(const waiting_thread &w) {
  for (int32_t i = 0; i < pool.count; ++i)
    if (pool.waiting[i] == &w) return take_out(i);
}

// The next work handed to this thread; false when the thread is to end
// (enough threads wait already, or none came in time).
bool wait_for_work(waiting_thread &w, session_work *next) {
  std::unique_lock<std::mutex> guard(pool.lock);
  if (pool.count == max_waiting) return false;
  w.work = {nullptr, nullptr};
  pool.waiting[pool.count++] = &w;
  if (!w.wake.wait_for(guard, wait_limit, [&w] { return w.work.routine != nullptr; })) {
    leave_waiting(w);
    return false;
  }
  *next = w.work;
  return true;
}

// The start routine of every session thread: the first session, then each
// one handed over while it waits.
void session_thread_main(void *first) {
  auto *start = static_cast<std::pair<session_work, unsigned int> *>(first);
  session_work work = start->first;
  waiting_thread self;
  self.stack_size = start->second;
  delete start;
  do work.routine(work.argument);
  while (wait_for_work(self, &work));
}

// Hands work to the most recent waiting thread of that stack size: its
// stack is the likeliest still to be in the caches.
bool hand_over(const session_work &work, unsigned int stack_size) {
  std::lock_guard<std::mutex> guard(pool.lock);
  for (int32_t i = pool.count - 1; i >= 0; --i) {
    waiting_thread *w = pool.waiting[i];
    if (w->stack_size != stack_size) continue;
    take_out(i);
    w->work = work;
    // Under the lock: the thread cannot end (and its record go) before it
    // has been woken.
    w->wake.notify_one();
    return true;
  }
  return false;
}
}  // namespace

int32_t session_thread_run(crt_thread_start routine, unsigned int stack_size, void *argument) {
  if (!routine) return 0;
  const session_work work{routine, argument};
  if (hand_over(work, stack_size)) return 1;
  auto *start = new (std::nothrow) std::pair<session_work, unsigned int>(work, stack_size);
  if (!start) return 0;
  if (crt_beginthread(session_thread_main, stack_size, start) == static_cast<uintptr_t>(-1)) {
    delete start;
    return 0;
  }
  return 1;
}

int32_t session_threads_waiting(void) {
  std::lock_guard<std::mutex> guard(pool.lock);
  return pool.count;
}
