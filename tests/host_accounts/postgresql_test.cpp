// The postgresql: back end against a real PostgreSQL server that the test
// starts itself: the table of account cases, accounts-init, statements of
// an existing schema, two hosts in two network namespaces changing accounts
// of one database at once, and the server stopped during a session and
// started again.
#include <gtest/gtest.h>

#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/accounts/accounts.h"
#include "host_accounts/account_cases.h"
#include "host_accounts/pg_server.h"
#include "host_accounts/pop_session.h"
#include "support/host_process.h"
#include "support/net_namespace.h"
#include "support/temp_dir.h"

namespace {

using halvern_test::HostProcess;
using halvern_test::in_namespace;
using halvern_test::new_network_namespace;
using halvern_test::PgServer;
using halvern_test::run_host_command;
using halvern_test::pop_log_in;
using halvern_test::pop_new_password;
using halvern_test::pop_session;
using halvern_test::TempDir;
using halvern_test::write_file;

const std::string changed_reply = "200 OK, password changed.\r\n";

std::string logged_in_reply(const std::string &user) { return "200 OK, '" + user + "' logged in.\r\n"; }

// A back end that is not one: the refusal names a plain kind, and never
// what follows it or a text that lost its colon, which may be a connection
// string with its password.
TEST(PostgresqlBackend, AMistypedBackEndIsRefusedWithoutItsConnectionString) {
  const struct {
    const char *backend_name;
    const char *named;  // the kind the refusal repeats, or nullptr
  } cases[] = {
      {"postgres:host=db password=hunter2", "'postgres'"},
      {"postgresql host=db password=hunter2", nullptr},
      {"PostgreSQL:password=hunter2", nullptr},
  };
  for (const auto &c : cases) {
    accounts_config config;
    config.backend_name = c.backend_name;
    std::string error;
    EXPECT_FALSE(accounts_open(config, &error)) << c.backend_name;
    EXPECT_NE(error.find("unknown account back end"), std::string::npos) << error;
    EXPECT_EQ(error.find("hunter2"), std::string::npos) << error;
    EXPECT_EQ(error.find("host=db"), std::string::npos) << error;
    if (c.named) {
      EXPECT_NE(error.find(c.named), std::string::npos) << error;
    }
  }
}

TEST(PostgresqlBackend, EveryAccountCaseOnTheDefaultTable) {
  PgServer server;
  ASSERT_EQ(server.failure(), "");
  TempDir base;
  const std::string backend_name = "postgresql:" + server.conninfo();
  ASSERT_EQ(run_host_command({"accounts-init", "--base-dir", base.path(), "--accounts", backend_name}), 0);
  ASSERT_EQ(run_host_command({"accounts-init", "--base-dir", base.path(), "--accounts", backend_name}), 0);  // exists

  accounts_config config;
  config.backend_name = backend_name;
  std::string error;
  auto backend = accounts_open(config, &error);
  ASSERT_TRUE(backend) << error;
  EXPECT_EQ(backend->reachable(), 1);
  halvern_test::backend_under_test t;
  t.backend = backend.get();
  t.lock = [&](const char *name) {
    return server.exec("UPDATE halvern_accounts SET hash = '!' || hash WHERE name = '" + std::string(name) + "'");
  };
  halvern_test::run_account_cases(t);

  // A name is only ever a parameter, never SQL text.
  const char *hostile = "o'brien'); DROP TABLE halvern_accounts; --";
  EXPECT_EQ(accounts_set_in(*backend, hostile, "pw"), 1);
  EXPECT_EQ(accounts_check_in(*backend, hostile, nullptr, "pw"), 1);
  EXPECT_EQ(server.query_value("SELECT count(*) FROM halvern_accounts WHERE name LIKE 'o''brien%'"), "1");
  // The time of the last change is kept with the hash.
  EXPECT_EQ(server.query_value("SELECT count(*) FROM halvern_accounts WHERE changed > now() - interval '1 hour'"),
            server.query_value("SELECT count(*) FROM halvern_accounts"));
}

TEST(PostgresqlBackend, StatementsOfAnExistingSchemaFromTheConfiguration) {
  PgServer server;
  ASSERT_EQ(server.failure(), "");
  ASSERT_TRUE(server.exec("CREATE TABLE mail_users (login text PRIMARY KEY, pw text, quota int DEFAULT 7)"));
  TempDir base;
  ASSERT_TRUE(write_file(base.file("HALVERN.INI"),
                         "[HALVERNW]\n"
                         "[HOST]\n"
                         "ACCOUNTS: postgresql:" + server.conninfo() + "\n"
                         "ACCOUNTS_LOOKUP_SQL: SELECT pw FROM mail_users WHERE login = $1\n"
                         "ACCOUNTS_CHANGE_SQL: UPDATE mail_users SET pw = $2 WHERE login = $1 AND pw = $3\n"
                         "ACCOUNTS_SET_SQL = INSERT INTO mail_users (login, pw) VALUES ($1, $2) "
                         "ON CONFLICT (login) DO UPDATE SET pw = EXCLUDED.pw\n"
                         "PASSWORD_SCHEME: sha512-crypt\n"));
  ASSERT_EQ(run_host_command({"passwd", "--base-dir", base.path(), "carol"}, "carols-pw-1\n"), 0);
  EXPECT_EQ(run_host_command({"check", "--base-dir", base.path(), "carol"}, "carols-pw-1\n"), 0);
  EXPECT_EQ(run_host_command({"check", "--base-dir", base.path(), "carol"}, "wrong\n"), 1);
  EXPECT_EQ(server.query_value("SELECT substr(pw, 1, 17) || quota FROM mail_users WHERE login = 'carol'"),
            "{SHA512-CRYPT}$6$7");
  // The option wins over the configuration.
  EXPECT_EQ(run_host_command({"check", "--base-dir", base.path(), "--accounts", "file", "carol"}, "carols-pw-1\n"), 1);
}

TEST(PostgresqlBackend, TwoHostsOnOneDatabaseLoseNoAcknowledgedChange) {
  if (geteuid() != 0) GTEST_SKIP() << "network namespaces for two hosts need root";
  PgServer server;
  ASSERT_EQ(server.failure(), "");
  const std::string backend_name = "postgresql:" + server.conninfo();
  TempDir base_a, base_b;
  ASSERT_EQ(run_host_command({"accounts-init", "--base-dir", base_a.path(), "--accounts", backend_name}), 0);
  const int ns[2] = {new_network_namespace(), new_network_namespace()};
  ASSERT_GE(ns[0], 0);
  ASSERT_GE(ns[1], 0);
  const std::string bases[2] = {base_a.path(), base_b.path()};
  std::unique_ptr<HostProcess> hosts[2];
  for (int h = 0; h < 2; ++h) {
    // Every session comes from 127.0.0.1, as from a front end carrying
    // many users: trusted, so that logins at once are not spaced out.
    ASSERT_TRUE(write_file(bases[h] + "/HALVERN.INI", "[HALVERNW]\nTRUSTED_ADDRESSES: 127.0.0.1\n"));
    in_namespace(ns[h], [&] {
      hosts[h] = std::make_unique<HostProcess>(bases[h], std::vector<std::string>{"--accounts", backend_name, "--host-name",
                                                                                   h ? "b" : "a"});
    });
    ASSERT_TRUE(hosts[h]->started()) << hosts[h]->stderr_text();
  }
  const auto passwd = [&](const std::string &name, const std::string &password) {
    return run_host_command({"passwd", "--base-dir", bases[0], "--accounts", backend_name, name}, password + "\n");
  };
  const auto check = [&](const std::string &name, const std::string &password) {
    return run_host_command({"check", "--base-dir", bases[1], "--accounts", backend_name, name}, password + "\n");
  };

  // One account, four sessions (two on each host) logged in with the same
  // password, then all changing it at once: exactly one wins each round.
  ASSERT_EQ(passwd("shared", "round-pw-0"), 0);
  std::string current = "round-pw-0";
  for (int round = 1; round <= 4; ++round) {
    constexpr int sessions = 4;
    std::latch logged_in(sessions);
    std::vector<std::string> replies(sessions);
    std::vector<std::string> logins(sessions);
    std::vector<std::thread> threads;
    for (int i = 0; i < sessions; ++i)
      threads.emplace_back([&, i] {
        in_namespace(ns[i % 2], [&] {
          pop_session s = pop_log_in("shared", current);
          logins[i] = s.login_reply;
          logged_in.arrive_and_wait();
          replies[i] = pop_new_password(s, "round-pw-" + std::to_string(round) + "-" + std::to_string(i));
        });
      });
    for (auto &t : threads) t.join();
    int winner = -1, wins = 0;
    for (int i = 0; i < sessions; ++i) {
      EXPECT_EQ(logins[i], logged_in_reply("shared")) << round << "/" << i;
      if (replies[i] == changed_reply) {
        winner = i;
        ++wins;
      } else {
        EXPECT_EQ(replies[i], "554 Error changing password.\r\n") << round << "/" << i;
      }
    }
    ASSERT_EQ(wins, 1) << "round " << round;
    current = "round-pw-" + std::to_string(round) + "-" + std::to_string(winner);
    EXPECT_EQ(check("shared", current), 0) << current;
  }

  // Different accounts, changed twice each from both hosts at once: every
  // acknowledged change is there afterwards.
  constexpr int accounts = 10;
  for (int i = 0; i < accounts; ++i) ASSERT_EQ(passwd("many-" + std::to_string(i), "gen-pw-0"), 0);
  std::vector<std::string> acknowledged(accounts, "gen-pw-0");
  std::vector<std::thread> threads;
  for (int i = 0; i < accounts; ++i)
    threads.emplace_back([&, i] {
      const std::string name = "many-" + std::to_string(i);
      for (int gen = 1; gen <= 2; ++gen)
        in_namespace(ns[(i + gen) % 2], [&] {
          pop_session s = pop_log_in(name, acknowledged[i]);
          const std::string next = "gen-pw-" + std::to_string(gen);
          if (s.login_reply == logged_in_reply(name) && pop_new_password(s, next) == changed_reply) acknowledged[i] = next;
        });
    });
  for (auto &t : threads) t.join();
  for (int i = 0; i < accounts; ++i) {
    EXPECT_EQ(acknowledged[i], "gen-pw-2") << i;
    EXPECT_EQ(check("many-" + std::to_string(i), acknowledged[i]), 0) << i;
  }

  // The server goes away during a session: the change gets its 554 reply,
  // no hang; a login meanwhile is refused; the status says so. Once the
  // server is back, the host reconnects by itself.
  std::string status;
  ASSERT_EQ(run_host_command({"ctl", "--base-dir", bases[0], "status"}, "", &status), 0);
  EXPECT_NE(status.find("accounts reachable"), std::string::npos) << status;
  in_namespace(ns[0], [&] {
    pop_session s = pop_log_in("many-0", "gen-pw-2");
    ASSERT_EQ(s.login_reply, logged_in_reply("many-0"));
    ASSERT_TRUE(server.stop());
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(pop_new_password(s, "while-down"), "554 Error changing password.\r\n");
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(15));
    EXPECT_EQ(pop_log_in("many-1", "gen-pw-2").login_reply, "554 Incorrect username or password.\r\n");
  });
  ASSERT_EQ(run_host_command({"ctl", "--base-dir", bases[0], "status"}, "", &status), 0);
  EXPECT_NE(status.find("accounts unreachable"), std::string::npos) << status;
  ASSERT_TRUE(server.start());
  in_namespace(ns[0], [&] {
    pop_session s = pop_log_in("many-0", "gen-pw-2");
    EXPECT_EQ(s.login_reply, logged_in_reply("many-0"));
    EXPECT_EQ(pop_new_password(s, "after-restart"), changed_reply);
  });
  EXPECT_EQ(check("many-0", "after-restart"), 0);
  ASSERT_EQ(run_host_command({"ctl", "--base-dir", bases[0], "status"}, "", &status), 0);
  EXPECT_NE(status.find("accounts reachable"), std::string::npos) << status;
  for (int h = 0; h < 2; ++h) close(ns[h]);
}

}  // namespace
