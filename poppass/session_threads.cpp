#include "poppass/session_threads.h"

#include <chrono>
#include <mutex>
#include <new>
#include <semaphore>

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

// One thread between two sessions; it lives on that thread's stack. The
// listener hands it work under the pool's lock and wakes it after letting
// go of the lock, so that the thread, once awake, has nothing to wait for
// (a condition variable would wake it only to block it on the lock again,
// which costs the listener a second wake-up per connection).
struct waiting_thread {
  unsigned int stack_size;
  std::binary_semaphore work_given{0};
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

// Under the pool's lock: true when w was still waiting and has left the
// list; false when the listener has just handed it work.
bool leave_waiting(const waiting_thread &w) {
  for (int32_t i = 0; i < pool.count; ++i)
    if (pool.waiting[i] == &w) {
      take_out(i);
      return true;
    }
  return false;
}

// The next work handed to this thread; false when the thread is to end
// (enough threads wait already, or none came in time).
bool wait_for_work(waiting_thread &w, session_work *next) {
  {
    std::lock_guard<std::mutex> guard(pool.lock);
    if (pool.count == max_waiting) return false;
    pool.waiting[pool.count++] = &w;
  }
  if (!w.work_given.try_acquire_for(wait_limit)) {
    {
      std::lock_guard<std::mutex> guard(pool.lock);
      if (leave_waiting(w)) return false;
    }
    // Taken off the list just as the wait ran out: the wake-up is on its
    // way, and this record must outlive it.
    w.work_given.acquire();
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

// Under the pool's lock: the waiting thread to run work of stack_size, or
// -1. The most recent of that stack size (its stack is the likeliest still
// to be in the caches), else the most recent with a larger stack: after a
// burst of sessions with large stacks the list may hold nothing else until
// those threads time out, and every smaller session would meanwhile start
// a thread of its own.
int32_t choose_waiting(unsigned int stack_size) {
  int32_t larger = -1;
  for (int32_t i = pool.count - 1; i >= 0; --i) {
    if (pool.waiting[i]->stack_size == stack_size) return i;
    if (larger < 0 && pool.waiting[i]->stack_size > stack_size) larger = i;
  }
  return larger;
}

// Hands work to a waiting thread whose stack is large enough.
bool hand_over(const session_work &work, unsigned int stack_size) {
  waiting_thread *chosen = nullptr;
  {
    std::lock_guard<std::mutex> guard(pool.lock);
    const int32_t i = choose_waiting(stack_size);
    if (i >= 0) {
      chosen = pool.waiting[i];
      take_out(i);
      chosen->work = work;
    }
  }
  if (!chosen) return false;
  // Off the list, the thread waits for this wake-up before it can end.
  chosen->work_given.release();
  return true;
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
