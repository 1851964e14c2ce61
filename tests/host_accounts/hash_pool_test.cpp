// The account threads: the caller's request reaches the worker that runs
// its job, and a worker's own request is restored after the job.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

#include "host/accounts/account_request.h"
#include "host/accounts/hashing/hash_pool.h"

namespace {

using steady = std::chrono::steady_clock;

TEST(HashPoolRequest, TheCallersRequestIsCurrentOnTheWorkerAndNotAfter) {
  hash_pool_set_workers(2);
  account_request request;
  request.client_address = 0x0100007f;  // 127.0.0.1
  request.deadline = steady::now() + std::chrono::seconds(30);
  account_request seen;
  bool on_worker = false;
  {
    account_request_scope scope(request);
    hash_pool_call([&] {
      seen = account_request_current();
      on_worker = hash_pool_on_worker();
    });
    EXPECT_EQ(account_request_current().client_address, request.client_address);
  }
  EXPECT_TRUE(on_worker);
  EXPECT_EQ(seen.client_address, request.client_address);
  EXPECT_EQ(seen.deadline, request.deadline);
  // Out of the scope, neither this thread nor the next job carries it.
  EXPECT_EQ(account_request_current().client_address, 0u);
  hash_pool_call([&] { seen = account_request_current(); });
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

}  // namespace
