// The login throttle's schedule routine and its local tables, called
// directly: the delays up to any ceiling, the slots of one key, the
// horizon, the window, and tables that sprayed names cannot empty.
#include <gtest/gtest.h>

#include <string>

#include "poppass/login_throttle.h"
#include "poppass/throttle_schedule.h"
#include "poppass/throttle_tables.h"

namespace {

login_throttle_rules rules_with_ceiling(int32_t ceiling_ms) {
  return {throttle_free_failures, throttle_first_delay_ms, ceiling_ms, 15 * 60 * 1000, throttle_horizon_ms};
}

TEST(ThrottleSchedule, DelaysDoubleFromTheFourthPassUpToAnyCeiling) {
  struct row {
    int32_t ceiling_ms;
    int32_t refusals;
    int64_t delay_ms;  // before the next check
  } const rows[] = {
      {15000, 1, 0},      {15000, 2, 0},      {15000, 3, 2000},   {15000, 4, 4000},   {15000, 6, 15000},
      {60000, 7, 32000},  {60000, 8, 60000},  {60000, 50, 60000}, {300000, 10, 256000}, {300000, 11, 300000},
      {300000, 1 << 20, 300000}, {1000, 3, 1000},
  };
  for (const row &r : rows)
    EXPECT_EQ(throttle_delay_ms(r.refusals, rules_with_ceiling(r.ceiling_ms)), r.delay_ms)
        << r.ceiling_ms << " " << r.refusals;
}

TEST(ThrottleSchedule, SlotsOfOneKeyAreSpacedByTheDelayWhoeverAsks) {
  const login_throttle_rules rules = rules_with_ceiling(60000);
  throttle_key_state key;
  const int64_t now = 1000000;
  // Simultaneous takes: three at once, then the 4th 2 s after the 3rd, the
  // 5th 4 s after that, 6th 8 s, 7th 16 s; the 8th would come 62 s from
  // now, beyond the horizon: refused, nothing counted.
  const int32_t expected[] = {0, 0, 0, 2000, 6000, 14000, 30000, -1, -1};
  for (int32_t wait : expected) EXPECT_EQ(throttle_take_slot(key, now, rules), wait);
  EXPECT_EQ(key.refusals, 7);
  // Later on, the schedule has room again, 32 s after the 7th slot.
  EXPECT_EQ(throttle_take_slot(key, now + 35000, rules), 62000 - 35000);
  EXPECT_EQ(key.next_ms, now + 62000 + 60000);
  // A take back lowers the count, not the schedule.
  throttle_take_back(key);
  EXPECT_EQ(key.refusals, 7);
  EXPECT_EQ(key.next_ms, now + 62000 + 60000);
  // A whole window without a refusal forgets the key.
  EXPECT_EQ(throttle_refusals(key, now + 35000 + rules.window_ms, rules), 0);
  EXPECT_EQ(throttle_take_slot(key, now + 35000 + rules.window_ms, rules), 0);
  EXPECT_EQ(key.refusals, 1);
}

// Takes count slots of key at once; the last wait.
int32_t take_many(const std::string &key, int count, const login_throttle_rules &rules) {
  int32_t wait = 0, refusals = 0;
  for (int i = 0; i < count; ++i) throttle_tables_take_slot(key.c_str(), rules, &wait, &refusals);
  return wait;
}

TEST(ThrottleTables, ASprayOfNamesDoesNotFreeAnAttackedAccount) {
  const login_throttle_rules rules = rules_with_ceiling(15000);
  ASSERT_GT(take_many("account:victim", 6, rules), 0);
  // Names once each, far more than the table holds, then many names each
  // brought to penalty: none outranks the victim's six refusals.
  for (int i = 0; i < 200000; ++i) take_many("account:spray" + std::to_string(i), 1, rules);
  for (int i = 0; i < 100000; ++i) take_many("account:penalized" + std::to_string(i), 3, rules);
  EXPECT_EQ(throttle_tables_refusals("account:victim", rules), 6);
  int32_t wait = 0, refusals = 0;
  throttle_tables_take_slot("account:victim", rules, &wait, &refusals);
  EXPECT_GT(wait, 0);
  EXPECT_EQ(refusals, 7);
}

TEST(ThrottleTables, KnownPairsAndTakeBacks) {
  const login_throttle_rules rules = rules_with_ceiling(15000);
  EXPECT_FALSE(throttle_tables_pair_known("pair:10.0.0.1/ann", 60));
  throttle_tables_pair_note("pair:10.0.0.1/ann");
  EXPECT_TRUE(throttle_tables_pair_known("pair:10.0.0.1/ann", 60));
  EXPECT_FALSE(throttle_tables_pair_known("pair:10.0.0.2/ann", 60));
  EXPECT_FALSE(throttle_tables_pair_known("pair:10.0.0.1/ann", 0));  // past its lifetime
  take_many("address:10.0.0.3", 3, rules);
  throttle_tables_take_back("address:10.0.0.3");
  EXPECT_EQ(throttle_tables_refusals("address:10.0.0.3", rules), 2);
  throttle_tables_note("address:10.0.0.3", 5, 0, rules);  // a store's higher count
  EXPECT_EQ(throttle_tables_refusals("address:10.0.0.3", rules), 5);
  throttle_tables_note("address:10.0.0.3", 1, 0, rules);  // never lowered
  EXPECT_EQ(throttle_tables_refusals("address:10.0.0.3", rules), 5);
}

// A host whose store stops answering goes on with the shared schedule: the
// store's last slot and the delay after it hold in its own tables, so a
// fall-back brings no free refusals and no early check.
TEST(ThrottleTables, AFallBackGoesOnWhereTheStoresScheduleStood) {
  const login_throttle_rules rules = rules_with_ceiling(15000);
  struct row {
    const char *key;
    int32_t store_refusals;
    int32_t store_wait_ms;  // the store's last answer
    int32_t at_least_ms;    // the local wait of the next take
  } const rows[] = {
      {"account:fallback-a", 6, 4000, 4000 + 15000},
      {"account:fallback-b", 3, 0, 2000},
      {"account:fallback-c", 9, -1, throttle_horizon_ms},  // beyond the horizon: the next one too
  };
  for (const row &r : rows) {
    throttle_tables_note(r.key, r.store_refusals, r.store_wait_ms, rules);
    int32_t wait = 0, refusals = 0;
    throttle_tables_take_slot(r.key, rules, &wait, &refusals);
    if (r.store_wait_ms < 0) {
      EXPECT_EQ(wait, -1) << r.key;
    } else {
      EXPECT_GE(wait, r.at_least_ms - 50) << r.key;
      EXPECT_EQ(refusals, r.store_refusals + 1) << r.key;
    }
  }
}

}  // namespace
