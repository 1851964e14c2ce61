// The login throttle's PostgreSQL store against a real server that the
// test starts itself: tables made by accounts-init, two stores (as two
// hosts) sharing one schedule, simultaneous takes, pairs, the window, and
// a server that is gone.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "host/accounts/postgresql/pg_throttle_store.h"
#include "host_accounts/pg_server.h"
#include "support/host_process.h"
#include "support/temp_dir.h"

namespace {

using halvern_test::PgServer;

struct taken {
  int32_t ok = 0;
  int32_t wait_ms = 0;
  int32_t refusals = 0;
};

taken take(const login_throttle_store *store, const char *key, const login_throttle_rules &rules) {
  taken t;
  t.ok = store->take_slot(store->context, key, &rules, &t.wait_ms, &t.refusals);
  return t;
}

using steady = std::chrono::steady_clock;

// How far the wait of a take that ended at ended may fall short of its
// slot's offset, when the slot is counted from a take begun no sooner than
// anchor: the time between them, on a busy machine seconds, plus the
// statement clock's few milliseconds.
int32_t wait_shortfall(steady::time_point anchor, steady::time_point ended) {
  return static_cast<int32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(ended - anchor).count()) + 100;
}

class PgThrottleStore : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(server.failure(), "");
    ASSERT_EQ(halvern_test::run_host_command(
                  {"accounts-init", "--base-dir", base.path(), "--accounts", "postgresql:" + server.conninfo()}),
              0);
    EXPECT_EQ(server.query_value("SELECT count(*) FROM halvern_guessing"), "0");
    EXPECT_EQ(server.query_value("SELECT count(*) FROM halvern_known_logins"), "0");
    host_a = pg_throttle_store_open(server.conninfo());
    host_b = pg_throttle_store_open(server.conninfo());
  }
  void TearDown() override {
    pg_throttle_store_close(host_a);
    pg_throttle_store_close(host_b);
  }

  PgServer server;
  halvern_test::TempDir base;
  const login_throttle_store *host_a = nullptr;
  const login_throttle_store *host_b = nullptr;
  login_throttle_rules rules{3, 2000, 60000, 900000, 30000};
};

TEST_F(PgThrottleStore, TwoHostsShareOneScheduleOfSlots) {
  // Alternating hosts: three free, then 2 s after the third, 4 s after that.
  // The slots are counted from the third take.
  const int32_t expected[] = {0, 0, 0, 2000, 6000};
  steady::time_point third_begun;
  for (size_t i = 0; i < std::size(expected); ++i) {
    if (i == 2) third_begun = steady::now();
    taken t = take(i % 2 ? host_b : host_a, "account:alice", rules);
    ASSERT_EQ(t.ok, 1);
    EXPECT_EQ(t.refusals, static_cast<int32_t>(i + 1));
    EXPECT_LE(t.wait_ms, expected[i] + 100) << i;
    EXPECT_GE(t.wait_ms, expected[i] == 0 ? 0 : expected[i] - wait_shortfall(third_begun, steady::now())) << i;
  }
  // A slot beyond the horizon is refused and counts nothing.
  login_throttle_rules near = rules;
  near.horizon_ms = 5000;
  taken refused = take(host_b, "account:alice", near);
  EXPECT_EQ(refused.ok, 1);
  EXPECT_EQ(refused.wait_ms, -1);
  EXPECT_EQ(refused.refusals, 5);
  // Taken back on the other host: the count drops, the schedule stays.
  EXPECT_EQ(host_a->take_back(host_a->context, "account:alice"), 1);
  taken next = take(host_b, "account:alice", rules);
  EXPECT_EQ(next.refusals, 5);
  EXPECT_GE(next.wait_ms, 14000 - wait_shortfall(third_begun, steady::now()));
  // Other keys are their own.
  EXPECT_EQ(take(host_a, "address:10.0.0.1", rules).wait_ms, 0);
}

TEST_F(PgThrottleStore, SimultaneousTakesOnTwoHostsNeverShareASlot) {
  constexpr int takers = 24;
  struct timed_take {
    taken t;
    steady::time_point ended;
  };
  std::vector<timed_take> results(takers);
  std::vector<std::thread> threads;
  const steady::time_point begun = steady::now();
  for (int i = 0; i < takers; ++i)
    threads.emplace_back([&, i] {
      results[i].t = take(i % 2 ? host_b : host_a, "account:bob", rules);
      results[i].ended = steady::now();
    });
  for (auto &t : threads) t.join();
  for (const timed_take &r : results) ASSERT_EQ(r.t.ok, 1);
  std::sort(results.begin(), results.end(),
            [](const timed_take &a, const timed_take &b) { return a.t.wait_ms < b.t.wait_ms; });
  // Slots at 0, 0, 0, 2, 6, 14 and 30 s; the rest lie beyond the horizon.
  const int32_t slots[] = {0, 0, 0, 2000, 6000, 14000, 30000};
  const size_t refused =
      std::count_if(results.begin(), results.end(), [](const timed_take &r) { return r.t.wait_ms == -1; });
  EXPECT_EQ(refused, takers - std::size(slots));
  // (A statement's clock is its start, a few milliseconds before it may
  // have the row.) The slots are counted from one of these takes, each
  // begun after begun.
  for (size_t i = 0; i < std::size(slots) && refused + i < results.size(); ++i) {
    const timed_take &r = results[refused + i];
    EXPECT_LE(r.t.wait_ms, slots[i] + 100) << i;
    EXPECT_GE(r.t.wait_ms, slots[i] - wait_shortfall(begun, r.ended)) << i;
  }
  EXPECT_EQ(server.query_value("SELECT refusals FROM halvern_guessing WHERE key = 'account:bob'"), "7");
}

TEST_F(PgThrottleStore, PairsAndTheWindowAreShared) {
  EXPECT_EQ(host_b->pair_known(host_b->context, "pair:10.0.0.1/ann", 3600), 0);
  EXPECT_EQ(host_a->pair_note(host_a->context, "pair:10.0.0.1/ann"), 1);
  EXPECT_EQ(host_b->pair_known(host_b->context, "pair:10.0.0.1/ann", 3600), 1);
  EXPECT_EQ(host_b->pair_known(host_b->context, "pair:10.0.0.2/ann", 3600), 0);
  // A key a whole window without a refusal starts afresh.
  login_throttle_rules short_window = rules;
  short_window.window_ms = 1000;
  for (int i = 0; i < 5; ++i) take(host_a, "account:carol", short_window);
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  taken fresh = take(host_b, "account:carol", short_window);
  EXPECT_EQ(fresh.wait_ms, 0);
  EXPECT_EQ(fresh.refusals, 1);
}

TEST_F(PgThrottleStore, AServerThatIsGoneFailsWithinTheTimeOut) {
  ASSERT_EQ(take(host_a, "account:dave", rules).ok, 1);
  ASSERT_TRUE(server.stop());
  const login_throttle_store *fresh = pg_throttle_store_open(server.conninfo());
  for (const login_throttle_store *store : {host_a, fresh}) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(take(store, "account:dave", rules).ok, 0);
    EXPECT_EQ(store->take_back(store->context, "account:dave"), 0);
    EXPECT_EQ(store->pair_known(store->context, "pair:x/dave", 60), -1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(4 * pg_throttle_timeout_ms + 500));
  }
  pg_throttle_store_close(fresh);
}

}  // namespace
