// The hashing process with many workers: twice their number of requests in
// flight is far more than its channel holds (the kernel queues only a few
// messages on a local socket), so senders must wait for room while the
// host's reader keeps handing out answers; a sender that waited holding
// the lock the reader needs stopped them all. A cheap scheme keeps the
// hashes (and their memory) small.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "host/accounts/hashing/hash_pool.h"
#include "host/accounts/hashing/hash_process.h"
#include "host/accounts/hashing/password_hash.h"

namespace {

TEST(HashProcessWide, RequestsBeyondWhatTheChannelHoldsAreAllAnswered) {
  constexpr unsigned workers = 640;
  ASSERT_EQ(hash_pool_set_workers(workers), workers);
  ASSERT_TRUE(hash_process_start(nullptr));
  std::string stored;
  ASSERT_TRUE(password_hash_new_in(new_hash_scheme::sha512_crypt, "right one", stored));
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < 2 * workers + 16; ++t)
    threads.emplace_back([&, t] {
      for (int n = 0; n < 3; ++n) {
        const bool right = (t + static_cast<unsigned>(n)) % 2 == 0;
        if (password_hash_matches(right ? "right one" : "wrong one", stored) != right) ++wrong;
      }
    });
  for (std::thread &t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_GT(hash_process_pid(), 0) << "the process was given up on";
}

}  // namespace
