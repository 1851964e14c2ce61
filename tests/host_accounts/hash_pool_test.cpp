// The account threads: the caller's request reaches the worker that runs
// its job; a job whose deadline passes while it waits never runs and its
// caller is answered then; a full queue answers at once; jobs without a
// deadline always run. One worker (two threads) for the whole program, so
// that two held jobs occupy the pool.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "host/accounts/account_request.h"
#include "host/accounts/hashing/hash_pool.h"

namespace {

using steady = std::chrono::steady_clock;
using std::chrono::milliseconds;

account_request request_within(milliseconds left) {
  account_request request;
  request.deadline = steady::now() + left;
  return request;
}

// Holds every thread of the pool on a job without a deadline until opened.
class held_pool {
 public:
  held_pool() {
    EXPECT_EQ(hash_pool_set_workers(1), 1u);
    for (int i = 0; i < 2; ++i) {
      holders_.emplace_back([this] {
        hash_pool_call([this] {
          std::unique_lock<std::mutex> guard(lock_);
          ++running_;
          changed_.notify_all();
          changed_.wait(guard, [this] { return open_; });
        });
      });
    }
    std::unique_lock<std::mutex> guard(lock_);
    changed_.wait(guard, [this] { return running_ == 2; });
  }
  void open() {
    {
      std::lock_guard<std::mutex> guard(lock_);
      open_ = true;
    }
    changed_.notify_all();
    for (std::thread &t : holders_) t.join();
    holders_.clear();
  }
  ~held_pool() {
    if (!holders_.empty()) open();
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  int running_ = 0;
  bool open_ = false;
  std::vector<std::thread> holders_;
};

// Runs a job that marks *ran under request; answers what hash_pool_call
// answered and how long it took.
bool run_marking(const account_request &request, std::atomic<bool> *ran, milliseconds *took) {
  account_request_scope scope(request);
  const auto start = steady::now();
  const bool answered = hash_pool_call([ran] { ran->store(true); });
  *took = std::chrono::duration_cast<milliseconds>(steady::now() - start);
  return answered;
}

TEST(HashPoolRequest, TheCallersRequestIsCurrentOnTheWorkerAndNotAfter) {
  hash_pool_set_workers(1);
  account_request request = request_within(std::chrono::seconds(30));
  request.client_address = 0x0100007f;  // 127.0.0.1
  account_request seen;
  bool on_worker = false;
  {
    account_request_scope scope(request);
    EXPECT_TRUE(hash_pool_call([&] {
      seen = account_request_current();
      on_worker = hash_pool_on_worker();
    }));
    EXPECT_EQ(account_request_current().client_address, request.client_address);
  }
  EXPECT_TRUE(on_worker);
  EXPECT_EQ(seen.client_address, request.client_address);
  EXPECT_EQ(seen.deadline, request.deadline);
  // Out of the scope, neither this thread nor the next job carries it.
  EXPECT_EQ(account_request_current().client_address, 0u);
  EXPECT_TRUE(hash_pool_call([&] { seen = account_request_current(); }));
  EXPECT_EQ(seen.client_address, 0u);
  EXPECT_EQ(seen.deadline, steady::time_point::max());
}

TEST(HashPoolRequest, ScopesNestAndRestore) {
  account_request outer;
  outer.client_address = 1;
  account_request inner;
  inner.client_address = 2;
  account_request_scope a(outer);
  {
    account_request_scope b(inner);
    EXPECT_EQ(account_request_current().client_address, 2u);
  }
  EXPECT_EQ(account_request_current().client_address, 1u);
}

TEST(HashPoolDeadline, AJobWhoseDeadlinePassesInTheQueueNeverRunsAndIsAnsweredThen) {
  held_pool held;
  std::atomic<bool> ran{false};
  milliseconds took{};
  EXPECT_FALSE(run_marking(request_within(milliseconds(300)), &ran, &took));
  EXPECT_GE(took.count(), 290);
  EXPECT_LT(took.count(), 5000);  // far below a wait for the held worker
  // A job with no time left is refused without queueing.
  std::atomic<bool> late_ran{false};
  EXPECT_FALSE(run_marking(request_within(milliseconds(-1)), &late_ran, &took));
  EXPECT_LT(took.count(), 1000);  // at once: no wait for a worker, even on a loaded machine
  // Once the pool is free, jobs queued after it run; the expired ones never.
  held.open();
  std::atomic<bool> next_ran{false};
  EXPECT_TRUE(run_marking(request_within(std::chrono::seconds(30)), &next_ran, &took));
  EXPECT_TRUE(next_ran.load());
  EXPECT_FALSE(ran.load());
  EXPECT_FALSE(late_ran.load());
}

TEST(HashPoolDeadline, AFullQueueAnswersAtOnceAndTheQueuedJobsStillRun) {
  held_pool held;
  const unsigned bound = hash_pool_queue_bound();
  ASSERT_EQ(bound, 256u);
  std::atomic<unsigned> queued_ran{0};
  std::atomic<unsigned> queued_answered{0};
  std::vector<std::thread> waiters;
  for (unsigned i = 0; i < bound; ++i) {
    waiters.emplace_back([&] {
      account_request_scope scope(request_within(std::chrono::seconds(60)));
      if (hash_pool_call([&] { ++queued_ran; })) ++queued_answered;
    });
  }
  for (int i = 0; i < 1000 && hash_pool_waiting() < bound; ++i) std::this_thread::sleep_for(milliseconds(5));
  ASSERT_EQ(hash_pool_waiting(), bound);
  // One more is refused at once, however long its deadline.
  std::atomic<bool> ran{false};
  milliseconds took{};
  EXPECT_FALSE(run_marking(request_within(std::chrono::seconds(60)), &ran, &took));
  EXPECT_LT(took.count(), 1000);  // at once: no wait for a worker, even on a loaded machine
  EXPECT_FALSE(ran.load());
  // Jobs without a deadline are never refused for room.
  std::atomic<bool> offline_ran{false};
  std::thread offline([&] { EXPECT_TRUE(hash_pool_call([&] { offline_ran.store(true); })); });
  held.open();
  for (std::thread &t : waiters) t.join();
  offline.join();
  EXPECT_EQ(queued_ran.load(), bound);
  EXPECT_EQ(queued_answered.load(), bound);
  EXPECT_TRUE(offline_ran.load());
}

}  // namespace
