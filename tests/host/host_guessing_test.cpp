// The guessing limits against a real host, attacked as an attacker would:
// hundreds of connections from as many loopback addresses reconnecting
// after every refused guess, a spray of names meant to push the attacked
// account out of the host's memory, connections that hold every session
// slot while the user who knows the password tries to log in, and two
// hosts on one PostgreSQL database attacked at once. Each test runs its
// host (or hosts) in a private network namespace on port 106, nothing
// trusted, default limits (but for the two hosts' ceiling).
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/guessing.h"
#include "bench/guessing_hosts.h"
#include "host_accounts/pg_server.h"
#include "support/temp_dir.h"

namespace {

using halvern_test::TempDir;

const std::string host_name = "guess.test";
const std::string account = "victim";
const std::string password = "the-right-one";

// The most guesses a second one account may take over the last 20 s of a
// 40-second attack, however many addresses the attack comes from.
constexpr double guess_rate_bound = 0.5;

class GuessingLimits : public ::testing::Test {
 protected:
  void SetUp() override {
    // Over a thousand client sockets, and the host (which inherits the
    // limit) holds as many.
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = std::max<rlim_t>(files.rlim_cur, std::min<rlim_t>(files.rlim_max, 8192));
    setrlimit(RLIMIT_NOFILE, &files);
  }
  void TearDown() override {
    for (guessing_host &h : hosts_) {
      guessing_stop_host(h);
      if (h.netns_fd >= 0) close(h.netns_fd);
    }
  }

  // A host on a base directory of its own (default limits), serving the
  // accounts of backend_name, in the namespace; false when it did not start.
  bool start_host(const std::string &base_dir, const std::string &backend_name = "file", int netns_fd = -1,
                  const std::string &ini = "[HALVERNW]\n") {
    if (!guessing_write_ini(base_dir, ini)) return false;
    const std::vector<std::string> extra =
        backend_name == "file" ? std::vector<std::string>{} : std::vector<std::string>{"--accounts", backend_name};
    hosts_.push_back(guessing_start_host(halvern_test::bin_dir() + "/halvern-host", base_dir, host_name, extra, netns_fd,
                                         base_dir + "/host.log"));
    return hosts_.back().pid > 0;
  }

  static guessing_plan plan(double seconds) {
    guessing_plan p;
    p.seconds = seconds;
    p.host_name = host_name;
    p.account = account;
    p.password = password;
    return p;
  }

  std::vector<guessing_host> hosts_;
};

std::string describe(const guessing_result &g) {
  return std::to_string(g.guesses) + " guesses, " + std::to_string(g.late_guesses) + " in the last half; " +
         std::to_string(g.unchecked) + " refused unchecked, " + std::to_string(g.turned_away) + " turned away, " +
         std::to_string(g.dropped) + " dropped; user " +
         std::to_string(g.user.ok) + " of " + std::to_string(g.user.tried) + ", max " +
         std::to_string(static_cast<int>(g.user.max_ms)) + " ms " + g.user.first_failure;
}

TEST_F(GuessingLimits, ManyAddressesTakeNoMoreGuessesThanOne) {
  TempDir base;
  ASSERT_TRUE(guessing_make_account("file", base.path(), account, password));
  ASSERT_TRUE(start_host(base.path())) << halvern_test::read_file(base.file("host.log"));
  guessing_plan p = plan(40);
  p.attackers = 990;
  const guessing_result g = measure_guessing(p);
  std::printf("figures: %s\n", describe(g).c_str());  // for the log, whatever the outcome
  ASSERT_TRUE(g.user.logged_in_before);
  EXPECT_LE(g.late_rate(), guess_rate_bound) << describe(g);
  // The account is slowed, never locked: the user still gets in.
  EXPECT_GT(g.user.ok, 0) << describe(g);
}

TEST_F(GuessingLimits, ASprayOfNamesDoesNotFreeTheAttackedAccount) {
  TempDir base;
  ASSERT_TRUE(guessing_make_account("file", base.path(), account, password));
  ASSERT_TRUE(start_host(base.path())) << halvern_test::read_file(base.file("host.log"));
  guessing_plan p = plan(0);
  // 10,000 names asked for, for at most a minute; each costs a hash, so a
  // machine loaded by other tests may get through fewer (about 3,500 when
  // the whole suite runs beside it), but never fewer than a few times what
  // a table of the old kind held (1,024 names).
  const spray_result r = measure_spray(p, 5, 10000, 60);
  const auto describe_probe = [](const guessing_probe &q) {
    return std::to_string(q.prompt) + " of 3 undelayed (" + std::to_string(q.unchecked) + " unchecked, slowest " +
           std::to_string(static_cast<int>(q.slowest_ms)) + " ms)";
  };
  const std::string figures = "primed with " + std::to_string(r.primed) + " guesses; an untouched name " +
                              std::to_string(static_cast<int>(r.undelayed_ms)) + " ms; before " +
                              describe_probe(r.before) + "; sprayed " + std::to_string(r.sprayed) + " in " +
                              std::to_string(r.spray_seconds) + " s; after " + describe_probe(r.after);
  std::printf("figures: %s\n", figures.c_str());  // for the log, whatever the outcome
  ASSERT_GE(r.sprayed, 2500) << figures;
  // Three guesses at once: a slowed account lets at most one through
  // without delay.
  ASSERT_LE(r.before.prompt, 1) << "the attack did not slow the account: " << figures;
  EXPECT_LE(r.after.prompt, 1) << figures;
}

TEST_F(GuessingLimits, AUserWhoLoggedInBeforeGetsInPastHeldSlots) {
  TempDir base;
  ASSERT_TRUE(guessing_make_account("file", base.path(), account, password));
  ASSERT_TRUE(start_host(base.path())) << halvern_test::read_file(base.file("host.log"));
  guessing_plan p = plan(40);
  p.attackers = 1100;  // 20 from each address: the per-address cap, and more than MAX_SESSIONS in all
  p.addresses = 55;
  p.user_every_s = 5;
  const guessing_result g = measure_guessing(p);
  std::printf("figures: %s\n", describe(g).c_str());  // for the log, whatever the outcome
  ASSERT_TRUE(g.user.logged_in_before);
  EXPECT_GE(g.user.tried, 2) << describe(g);
  EXPECT_EQ(g.user.ok, g.user.tried) << describe(g);
  EXPECT_LE(g.user.max_ms, 20000) << describe(g);
}

// The ceiling is 2 s here rather than the default 15, so that one schedule
// and two apart differ by some ten checks rather than one.
TEST_F(GuessingLimits, TwoHostsOnOneDatabaseTakeNoMoreGuessesThanOne) {
  if (geteuid() != 0) GTEST_SKIP() << "network namespaces for two hosts need root";
  halvern_test::PgServer server;
  ASSERT_EQ(server.failure(), "");
  const std::string backend = "postgresql:" + server.conninfo();
  TempDir base_a, base_b;
  ASSERT_EQ(guessing_run_program({halvern_test::bin_dir() + "/halvern-host", "accounts-init", "--base-dir", base_a.path(),
                                  "--accounts", backend},
                                 base_a.file("init.log")),
            0)
      << halvern_test::read_file(base_a.file("init.log"));
  ASSERT_TRUE(guessing_make_account(backend, base_a.path(), account, password));
  guessing_plan p = plan(40);
  p.targets.clear();
  for (const TempDir *base : {&base_a, &base_b}) {
    const int ns = guessing_new_namespace();
    ASSERT_GE(ns, 0);
    ASSERT_TRUE(start_host(base->path(), backend, ns, "[HALVERNW]\nLOGIN_DELAY_MAX: 2\n"))
        << halvern_test::read_file(base->file("host.log"));
    p.targets.push_back({106, ns});
  }
  p.attackers = 990;  // 495 on each host
  const guessing_result g = measure_guessing(p);
  std::printf("figures: %s\n", describe(g).c_str());  // for the log, whatever the outcome
  ASSERT_TRUE(g.user.logged_in_before);
  // With a ceiling of 2 s one host checks the account at most every 2 s:
  // at most 11 checks in 20 s. Two hosts that kept apart schedules would
  // allow twice that.
  EXPECT_LE(g.late_guesses, 11) << describe(g);
  EXPECT_GT(g.user.ok, 0) << describe(g);
}

}  // namespace
