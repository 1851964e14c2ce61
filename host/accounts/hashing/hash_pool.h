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
#pragma once

// Runs work(arg) on a worker and answers when it has returned. The caller's
// current request (account_request.h) is the worker's current request while
// work runs.
void hash_pool_run(void (*work)(void *), void *arg);

// Runs any callable on a worker (a thin wrapper of hash_pool_run).
template <typename F>
void hash_pool_call(F &&f) {
  hash_pool_run([](void *p) { (*static_cast<F *>(p))(); }, &f);
}

// Sets the number of workers, the hashes that run at once (0: one per
// processor). Takes effect when the
// pool starts, at its first job; later calls are ignored. Answers the number
// the pool has or will have.
unsigned hash_pool_set_workers(unsigned workers);
unsigned hash_pool_workers();

// True on a worker thread of the pool.
bool hash_pool_on_worker();
