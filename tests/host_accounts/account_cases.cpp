#include "host_accounts/account_cases.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "host/accounts/account_names.h"
#include "host/accounts/account_reason.h"
#include "host/accounts/accounts.h"

namespace halvern_test {
namespace {

struct session {
  char user[256] = {};
  char block[256] = {};
};

// PASS as the module does it: look up, then check with the block.
bool login(account_backend &b, session &s, const char *name, const char *password) {
  return accounts_lookup_in(b, name, s.user, s.block) == 1 && accounts_check_in(b, s.user, s.block, password) == 1;
}

bool right(account_backend &b, const char *name, const char *password) {
  return accounts_check_in(b, name, nullptr, password) == 1;
}

}  // namespace

void run_account_cases(const backend_under_test &t) {
  account_backend &b = *t.backend;
  ASSERT_EQ(accounts_set_in(b, "case-alice", "alice-pw-1"), 1);
  ASSERT_EQ(accounts_set_in(b, "case-locked", "locked-pw"), 1);
  ASSERT_TRUE(t.lock("case-locked"));

  // Look-ups and checks, and names that can never be accounts.
  struct {
    const char *name;
    const char *password;
    int found;
    int right;
  } const checks[] = {
      {"case-alice", "alice-pw-1", 1, 1},  {"case-alice", "alice-pw-2", 1, 0},  {"case-alice", "", 1, 0},
      {"case-alice", "ALICE-PW-1", 1, 0},  {"Case-Alice", "alice-pw-1", 0, 0},  {"case-nobody", "alice-pw-1", 0, 0},
      {"case-locked", "locked-pw", 1, 0},  {"case:alice", "alice-pw-1", 0, 0},  {"case\x01" "alice", "alice-pw-1", 0, 0},
      {"case-alice\n", "alice-pw-1", 0, 0}, {"", "alice-pw-1", 0, 0},
  };
  for (const auto &c : checks) {
    session s;
    const int found = c.found || (t.lookup_finds_every_name && account_name_valid(c.name));
    EXPECT_EQ(accounts_lookup_in(b, c.name, s.user, s.block), found) << c.name;
    EXPECT_EQ(accounts_check_in(b, c.name, s.block, c.password), c.right) << c.name << " / " << c.password;
  }
  for (const char *bad : {"case:x", "case\x7fx", "case\tx"}) EXPECT_EQ(accounts_set_in(b, bad, "pw"), 0) << bad;

  // A change after a login; a second NEWPASS hands in the login password
  // again, which is no longer right; the account keeps the first change.
  {
    session s;
    ASSERT_TRUE(login(b, s, "case-alice", "alice-pw-1"));
    // Where the host judges new passwords (every back end that stores
    // hashes; PAM judges its own), one it refuses leaves the account as it
    // was, whatever the back end.
    if (dynamic_cast<hash_store_backend *>(&b)) {
      for (const char *weak : {"Tiny-7c", " Lead-blank-9x", "Ctl\x01-byte-9x", "alice-pw-1"}) {
        EXPECT_EQ(accounts_change_in(b, s.user, s.block, weak, "alice-pw-1"), 0) << weak;
        EXPECT_EQ(account_reason_current().kind, account_refusal::weak_password) << weak;
        EXPECT_TRUE(right(b, "case-alice", "alice-pw-1")) << weak;
      }
    }
    EXPECT_EQ(accounts_change_in(b, s.user, s.block, "alice-pw-2", "alice-pw-1"), 1);
    EXPECT_EQ(accounts_change_in(b, s.user, s.block, "alice-pw-3", "alice-pw-1"), 0);
    EXPECT_FALSE(right(b, "case-alice", "alice-pw-1"));
    EXPECT_TRUE(right(b, "case-alice", "alice-pw-2"));
    EXPECT_FALSE(right(b, "case-alice", "alice-pw-3"));
    EXPECT_EQ(accounts_change_in(b, s.user, s.block, "", "alice-pw-2"), 0);
    EXPECT_EQ(accounts_change_in(b, "case-nobody", s.block, "new-pw-long", "alice-pw-2"), 0);
    EXPECT_EQ(accounts_change_in(b, "case-locked", s.block, "new-pw-long", "locked-pw"), 0);
  }

  // Another session changed the password after this one logged in: its
  // proof no longer counts, and the change is refused.
  {
    session early, other;
    ASSERT_TRUE(login(b, early, "case-alice", "alice-pw-2"));
    ASSERT_TRUE(login(b, other, "case-alice", "alice-pw-2"));
    EXPECT_EQ(accounts_change_in(b, other.user, other.block, "alice-pw-4", "alice-pw-2"), 1);
    EXPECT_EQ(accounts_change_in(b, early.user, early.block, "alice-pw-5", "alice-pw-2"), 0);
    EXPECT_TRUE(right(b, "case-alice", "alice-pw-4"));
  }

  // Many sessions change one account at once from the same password:
  // exactly one wins, and its password is the one that works.
  {
    constexpr int sessions = 6;
    std::vector<session> s(sessions);
    for (auto &one : s) ASSERT_TRUE(login(b, one, "case-alice", "alice-pw-4"));
    std::atomic<int> winner{-1};
    std::atomic<int> wins{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < sessions; ++i)
      threads.emplace_back([&, i] {
        const std::string next = "race-pw-" + std::to_string(i);
        if (accounts_change_in(b, s[i].user, s[i].block, next.c_str(), "alice-pw-4") == 1) {
          winner = i;
          ++wins;
        }
      });
    for (auto &th : threads) th.join();
    ASSERT_EQ(wins.load(), 1);
    EXPECT_TRUE(right(b, "case-alice", ("race-pw-" + std::to_string(winner.load())).c_str()));
    EXPECT_FALSE(right(b, "case-alice", "alice-pw-4"));
  }

  // Different accounts changed at once: every change is kept.
  {
    const int n = t.parallel_accounts;
    for (int i = 0; i < n; ++i) {
      const std::string name = "case-many-" + std::to_string(i);
      ASSERT_EQ(accounts_set_in(b, name.c_str(), "first"), 1) << name;
    }
    std::atomic<int> changed{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < n; ++i)
      threads.emplace_back([&, i] {
        const std::string name = "case-many-" + std::to_string(i);
        const std::string next = "second-" + std::to_string(i);
        session s;
        if (login(b, s, name.c_str(), "first") && accounts_change_in(b, s.user, s.block, next.c_str(), "first") == 1)
          ++changed;
      });
    for (auto &th : threads) th.join();
    EXPECT_EQ(changed.load(), n);
    for (int i = 0; i < n; ++i) {
      const std::string name = "case-many-" + std::to_string(i);
      EXPECT_TRUE(right(b, name.c_str(), ("second-" + std::to_string(i)).c_str())) << name;
    }
  }
}

}  // namespace halvern_test
