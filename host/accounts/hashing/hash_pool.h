// The host's account threads: a fixed pool of long-lived threads that run
// every account operation (the back end's look-up or write, and the hashes
// it costs, which go on to the hashing process of hash_process.h). The
// number of workers is the number of hashes made at once: one per
// processor by default, since more hashes at once than processors gain
// nothing and each may need tens of MiB. The pool runs twice as many
// threads as workers, so that a back end's waits (a file synced, a
// database's answer) leave no processor idle.
//
// A caller hands a job to the pool and sleeps on a condition variable until
// a worker has run it; it takes no processor time while it waits. Jobs run
// in the order they were handed in. A job handed in from a worker thread
// runs at once on that thread. The pool survives fork(): a child process
// starts its own workers at its first job.
//
// A job carries the deadline of the caller's current request
// (account_request.h) from the moment it is queued. A job still queued when
// its deadline passes is taken out and never runs; a job already running is
// awaited, since it may hold the caller's memory; it is bounded by its back
// end's own limits (the database's statements by the deadline, the hashing
// process by its stuck test, a file change by the lock wait), which may
// outlast the deadline. At most hash_pool_queue_bound() jobs
// with a deadline wait at once; one more is refused at once. A waiting job
// lives on its caller's stack: the bound is one of time, not memory. Jobs without a
// deadline (the offline commands) always queue and are always run.
#pragma once

// Runs work(arg) on a worker and answers true when it has returned; with
// the caller's current request (account_request.h) as the worker's while
// work runs. False, without running work, when the request's deadline
// passed before a worker took the job or the queue was full.
bool hash_pool_run(void (*work)(void *), void *arg);

// Runs any callable on a worker (a thin wrapper of hash_pool_run).
template <typename F>
bool hash_pool_call(F &&f) {
  return hash_pool_run([](void *p) { (*static_cast<F *>(p))(); }, &f);
}

// Sets the number of workers, the hashes that run at once (0: one per
// processor). Takes effect when the
// pool starts, at its first job; later calls are ignored. Answers the number
// the pool has or will have.
unsigned hash_pool_set_workers(unsigned workers);
unsigned hash_pool_workers();

// The most jobs with a deadline that wait for a worker at once: 256 per
// worker. A burst of a thousand logins fits on a machine of four
// processors; a queue longer than that would mostly hold jobs whose
// deadline passes before a worker could take them.
unsigned hash_pool_queue_bound();

// The jobs with a deadline that wait for a worker now.
unsigned hash_pool_waiting();

// True on a worker thread of the pool.
bool hash_pool_on_worker();
