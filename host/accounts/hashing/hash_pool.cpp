#include "host/accounts/hashing/hash_pool.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>

#include "host/accounts/account_request.h"

namespace {

struct job {
  void (*work)(void *);
  void *arg;
  account_request request;  // the caller's, current on the worker while the job runs
  job *next = nullptr;
  bool done = false;
  std::condition_variable finished;
};

// The pool's state; one instance per process. Placement-constructed so that
// a forked child can build it afresh (the parent's workers do not exist in
// the child, and its lock may have been held at the fork).
struct pool_state {
  std::mutex lock;
  std::condition_variable work_ready;
  job *first = nullptr;
  job *last = nullptr;
  unsigned wanted = 0;
  unsigned started = 0;
};

alignas(pool_state) unsigned char pool_storage[sizeof(pool_state)];
pool_state *pool = new (pool_storage) pool_state;
thread_local bool is_worker = false;

unsigned default_workers() { return std::max(1u, std::thread::hardware_concurrency()); }

void worker_loop() {
  is_worker = true;
  std::unique_lock<std::mutex> guard(pool->lock);
  for (;;) {
    pool->work_ready.wait(guard, [] { return pool->first != nullptr; });
    job *j = pool->first;
    pool->first = j->next;
    if (!pool->first) pool->last = nullptr;
    guard.unlock();
    {
      account_request_scope scope(j->request);
      j->work(j->arg);
    }
    guard.lock();
    j->done = true;
    j->finished.notify_one();
  }
}

void before_fork() { pool->lock.lock(); }
void after_fork_parent() { pool->lock.unlock(); }
void after_fork_child() {
  const unsigned wanted = pool->wanted;
  pool = new (pool_storage) pool_state;  // the old lock and queue belong to the parent
  pool->wanted = wanted;
}

// Under the lock: starts the workers on first use.
void start_workers() {
  if (pool->started) return;
  static const int registered = pthread_atfork(before_fork, after_fork_parent, after_fork_child);
  (void)registered;
  if (!pool->wanted) pool->wanted = default_workers();
  // Twice as many threads as hashes at once: while one waits for a file to
  // be synced or a database to answer, another's hash can run.
  for (unsigned i = 0; i < 2 * pool->wanted; ++i) std::thread(worker_loop).detach();
  pool->started = pool->wanted;
}

}  // namespace

void hash_pool_run(void (*work)(void *), void *arg) {
  if (is_worker) {
    work(arg);
    return;
  }
  job j;
  j.work = work;
  j.arg = arg;
  j.request = account_request_current();
  std::unique_lock<std::mutex> guard(pool->lock);
  start_workers();
  if (pool->last) {
    pool->last->next = &j;
  } else {
    pool->first = &j;
  }
  pool->last = &j;
  pool->work_ready.notify_one();
  j.finished.wait(guard, [&] { return j.done; });
}

unsigned hash_pool_set_workers(unsigned workers) {
  std::lock_guard<std::mutex> guard(pool->lock);
  if (!pool->started) pool->wanted = workers ? workers : default_workers();
  return pool->started ? pool->started : pool->wanted;
}

unsigned hash_pool_workers() {
  std::lock_guard<std::mutex> guard(pool->lock);
  return pool->started ? pool->started : pool->wanted ? pool->wanted : default_workers();
}

bool hash_pool_on_worker() { return is_worker; }
