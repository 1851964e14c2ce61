#include "host/accounts/hashing/hash_pool.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>

#include "host/accounts/account_request.h"

namespace {

constexpr unsigned queue_per_worker = 256;

enum class job_state { queued, running, done };

// A job lives on its caller's stack, which waits until the job is done or
// has been taken out of the queue.
struct job {
  void (*work)(void *);
  void *arg;
  account_request request;  // the caller's, current on the worker while the job runs
  job *prev = nullptr;
  job *next = nullptr;
  bool listed = false;  // in the queue
  job_state state = job_state::queued;
  std::condition_variable finished;
};

bool has_deadline(const job &j) { return j.request.deadline != std::chrono::steady_clock::time_point::max(); }

// The pool's state; one instance per process. Placement-constructed so that
// a forked child can build it afresh (the parent's workers do not exist in
// the child, and its lock may have been held at the fork).
struct pool_state {
  std::mutex lock;
  std::condition_variable work_ready;
  job *first = nullptr;
  job *last = nullptr;
  unsigned waiting_with_deadline = 0;  // queued jobs that count against the bound
  unsigned wanted = 0;
  unsigned started = 0;
};

alignas(pool_state) unsigned char pool_storage[sizeof(pool_state)];
pool_state *pool = new (pool_storage) pool_state;
thread_local bool is_worker = false;

unsigned default_workers() { return std::max(1u, std::thread::hardware_concurrency()); }
unsigned workers_locked() { return pool->started ? pool->started : pool->wanted ? pool->wanted : default_workers(); }

// Under the lock.
void enqueue(job *j) {
  j->prev = pool->last;
  if (pool->last) {
    pool->last->next = j;
  } else {
    pool->first = j;
  }
  pool->last = j;
  j->listed = true;
  if (has_deadline(*j)) ++pool->waiting_with_deadline;
}

// Under the lock: takes a queued job out.
void unlink(job *j) {
  (j->prev ? j->prev->next : pool->first) = j->next;
  (j->next ? j->next->prev : pool->last) = j->prev;
  j->prev = j->next = nullptr;
  j->listed = false;
  if (has_deadline(*j)) --pool->waiting_with_deadline;
}

void worker_loop() {
  is_worker = true;
  std::unique_lock<std::mutex> guard(pool->lock);
  for (;;) {
    pool->work_ready.wait(guard, [] { return pool->first != nullptr; });
    job *j = pool->first;
    unlink(j);
    if (account_request_expired(j->request)) {
      // Out of the queue but never run: its caller answers at once.
      j->finished.notify_one();
      continue;
    }
    j->state = job_state::running;
    guard.unlock();
    {
      account_request_scope scope(j->request);
      j->work(j->arg);
    }
    guard.lock();
    j->state = job_state::done;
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

bool hash_pool_run(void (*work)(void *), void *arg) {
  if (is_worker) {
    work(arg);
    return true;
  }
  job j;
  j.work = work;
  j.arg = arg;
  j.request = account_request_current();
  std::unique_lock<std::mutex> guard(pool->lock);
  start_workers();
  const bool bounded = has_deadline(j);
  const bool full = pool->waiting_with_deadline >= queue_per_worker * pool->started;
  if (bounded && (full || account_request_expired(j.request))) return false;
  enqueue(&j);
  pool->work_ready.notify_one();
  if (bounded) {
    // Until a worker has taken the job or the deadline has passed; a worker
    // that finds it expired leaves it unrun.
    j.finished.wait_until(guard, j.request.deadline, [&] {
      return j.state != job_state::queued || !j.listed || account_request_expired(j.request);
    });
    if (j.state == job_state::queued) {
      if (j.listed) unlink(&j);
      return false;
    }
  }
  j.finished.wait(guard, [&] { return j.state == job_state::done; });
  return true;
}

unsigned hash_pool_set_workers(unsigned workers) {
  std::lock_guard<std::mutex> guard(pool->lock);
  if (!pool->started) pool->wanted = workers ? workers : default_workers();
  return workers_locked();
}

unsigned hash_pool_workers() {
  std::lock_guard<std::mutex> guard(pool->lock);
  return workers_locked();
}

unsigned hash_pool_queue_bound() {
  std::lock_guard<std::mutex> guard(pool->lock);
  return queue_per_worker * workers_locked();
}

unsigned hash_pool_waiting() {
  std::lock_guard<std::mutex> guard(pool->lock);
  return pool->waiting_with_deadline;
}

bool hash_pool_on_worker() { return is_worker; }
