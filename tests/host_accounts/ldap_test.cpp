// The ldap: back end against a real slapd that the test starts itself (an
// ldapi socket in a temporary directory, the password policy overlay):
// changes over PopPass made by the directory and refused by its policy,
// names that try to become DN or filter syntax, unknown and locked
// entries, an empty password, a directory that stops answering, two hosts
// on one directory, the commands, and what an unknown name costs.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/accounts/account_reason.h"
#include "host/accounts/accounts.h"
#include "host_accounts/ldap_server.h"
#include "host_accounts/pop_session.h"
#include "support/host_process.h"
#include "support/net_namespace.h"
#include "support/temp_dir.h"

namespace {

using halvern_test::HostProcess;
using halvern_test::in_namespace;
using halvern_test::new_network_namespace;
using halvern_test::LdapServer;
using halvern_test::ldap_user;
using halvern_test::pop_log_in;
using halvern_test::pop_new_password;
using halvern_test::pop_session;
using halvern_test::read_file;
using halvern_test::run_host_command;
using halvern_test::TempDir;
using halvern_test::write_file;

const std::string changed_reply = "200 OK, password changed.\r\n";
const std::string change_refused = "554 Error changing password.\r\n";
const std::string login_refused = "554 Incorrect username or password.\r\n";
std::string logged_in_reply(const std::string &user) { return "200 OK, '" + user + "' logged in.\r\n"; }

// Every entry has the same password, so that a name that reached any
// entry other than its own would log in.
const std::string shared_pw = "Shared-pw-2024";
// A real name holding every character a DN or a filter gives a meaning.
const std::string odd_uid = "o,b=c+d\\e*(f)";

std::vector<ldap_user> directory_users() {
  std::vector<ldap_user> users = {
      {"bob", shared_pw, "bob@example.org"}, {"carol", shared_pw, "shared@example.org"},
      {"dave", shared_pw, "shared@example.org"}, {odd_uid, shared_pw, ""},
      {"locked", shared_pw, ""},
  };
  for (int i = 0; i < 8; ++i) users.push_back({"user" + std::to_string(i), shared_pw, ""});
  return users;
}

const std::string user_dn_template = "uid=%u," + LdapServer::people();

// A host configuration for the directory; extra lines appended to [HOST].
std::string host_ini(const LdapServer &server, const std::string &extra = "") {
  return "[HALVERNW]\n[HOST]\nACCOUNTS: ldap:" + server.uri() + "\nACCOUNTS_TIMEOUT_MS: 2000\n" + extra;
}

std::string template_lines() { return "LDAP_USER_DN: " + user_dn_template + "\n"; }

// The back end opened in one of its two ways.
std::unique_ptr<account_backend> open_backend(const LdapServer &server, bool by_search,
                                              const std::string &filter = "", int timeout_ms = 2000) {
  accounts_config config;
  config.backend_name = "ldap:" + server.uri();
  config.timeout_ms = timeout_ms;
  if (by_search) {
    config.ldap.search_base = LdapServer::people();
    config.ldap.search_filter = filter;
  } else {
    config.ldap.user_dn = user_dn_template;
  }
  std::string error;
  auto backend = accounts_open(config, &error);
  EXPECT_TRUE(backend) << error;
  return backend;
}

// A login as the service makes it: look the name up, then check.
int log_in(account_backend &backend, const std::string &name, const std::string &password) {
  char user[256];
  unsigned char account[256];
  const int found = accounts_lookup_in(backend, name.c_str(), user, account);
  if (found != 1) return found;
  return accounts_check_in(backend, user, account, password.c_str());
}

TEST(LdapBackend, ChangesOverPopPassAreTheDirectorysAndItsPolicyRefusesShortOnes) {
  LdapServer server(directory_users());
  ASSERT_EQ(server.failure(), "");
  TempDir base;
  ASSERT_TRUE(write_file(base.file("HALVERN.INI"), host_ini(server, template_lines())));
  HostProcess host(base.path());
  ASSERT_TRUE(host.started()) << host.stderr_text();
  const std::string bob = LdapServer::dn_of("bob");

  // Too short for the directory's policy: refused with its words, kept.
  {
    pop_session s = pop_log_in("bob", shared_pw, "127.0.0.5");
    ASSERT_EQ(s.login_reply, logged_in_reply("bob"));
    EXPECT_EQ(pop_new_password(s, "abc"), change_refused);
  }
  EXPECT_TRUE(server.binds(bob, shared_pw));
  EXPECT_FALSE(server.binds(bob, "abc"));
  const std::string events = read_file(base.file("events.log"));
  EXPECT_NE(events.find("refused change for 'bob' from 127.0.0.5: the directory refused the new password: "
                        "Constraint violation"),
            std::string::npos)
      << events;
  EXPECT_EQ(events.find("abc"), std::string::npos) << events;

  // A good one: made by the directory, the new binds, the old does not.
  {
    pop_session s = pop_log_in("bob", shared_pw, "127.0.0.5");
    ASSERT_EQ(s.login_reply, logged_in_reply("bob"));
    EXPECT_EQ(pop_new_password(s, "Bobs-new-pw-77"), changed_reply);
  }
  EXPECT_TRUE(server.binds(bob, "Bobs-new-pw-77"));
  EXPECT_FALSE(server.binds(bob, shared_pw));
  EXPECT_EQ(pop_log_in("bob", "Bobs-new-pw-77", "127.0.0.6").login_reply, logged_in_reply("bob"));
  EXPECT_EQ(pop_log_in("bob", shared_pw, "127.0.0.7").login_reply, login_refused);
  // The directory hashed it itself.
  EXPECT_EQ(read_file(base.file("events.log")).find("Bobs-new-pw-77"), std::string::npos);

  // Names that try to be DN syntax never log in over PopPass, each from
  // its own address so that no refusal slows the next.
  int source = 20;
  for (const char *name : {"*", "bob)(uid=*", "bob,ou=people,dc=example,dc=org", "uid=bob"}) {
    EXPECT_EQ(pop_log_in(name, shared_pw, "127.0.3." + std::to_string(source++)).login_reply, login_refused) << name;
    EXPECT_EQ(pop_log_in(name, "Bobs-new-pw-77", "127.0.3." + std::to_string(source++)).login_reply, login_refused)
        << name;
  }
}

// Whatever a name holds, it stays one value: none reaches an entry not
// its own, in either way of finding entries, while a real name holding
// those characters reaches its entry. (The directory's own matching rules
// still apply to the one value: uid ignores case and surrounding spaces.)
TEST(LdapBackend, NamesNeverBecomeDnOrFilterSyntax) {
  LdapServer server(directory_users());
  ASSERT_EQ(server.failure(), "");
  const char *hostile[] = {
      "*",         "bob)(uid=*", "bob,ou=people,dc=example,dc=org", "uid=bob", "bob*",     "b*b",
      "bob)",      "(uid=bob)",  "bob\\",                           "bob\\2a", "bob+cn=bob", "bob=",
      "#bob",                            "bob,",    "*)(|(uid=*", "carol)(uid=dave",
      "o,b=c+d\\e*", "o*",
  };
  for (const bool by_search : {false, true}) {
    SCOPED_TRACE(by_search ? "search" : "DN template");
    auto backend = open_backend(server, by_search);
    ASSERT_TRUE(backend);
    EXPECT_EQ(log_in(*backend, "bob", shared_pw), 1);
    EXPECT_EQ(log_in(*backend, odd_uid, shared_pw), 1);
    for (const char *name : hostile) EXPECT_EQ(log_in(*backend, name, shared_pw), 0) << name;
  }
  // A filter of the administrator's own, on another attribute: a name held
  // by two entries is no one's.
  auto by_mail = open_backend(server, true, "(mail=%u)");
  ASSERT_TRUE(by_mail);
  EXPECT_EQ(log_in(*by_mail, "bob@example.org", shared_pw), 1);
  EXPECT_EQ(log_in(*by_mail, "shared@example.org", shared_pw), 0);
  EXPECT_EQ(account_reason_current().kind, account_refusal::unknown_account);
  EXPECT_EQ(log_in(*by_mail, "*@example.org", shared_pw), 0);
}

TEST(LdapBackend, RefusalsSayWhyAndAnEmptyPasswordNeverReachesTheDirectory) {
  LdapServer server(directory_users());
  ASSERT_EQ(server.failure(), "");
  ASSERT_TRUE(server.lock("locked"));
  for (const bool by_search : {false, true}) {
    SCOPED_TRACE(by_search ? "search" : "DN template");
    auto backend = open_backend(server, by_search);
    ASSERT_TRUE(backend);
    const struct {
      const char *name;
      std::string password;
      account_refusal kind;
    } cases[] = {
        {"bob", "wrong-password", account_refusal::wrong_password},
        // By template the directory cannot tell an absent entry from a
        // wrong password, and says the same for both.
        {"nobody-here", shared_pw, by_search ? account_refusal::unknown_account : account_refusal::wrong_password},
        {"locked", shared_pw, account_refusal::locked},
        {"bob", "", account_refusal::wrong_password},
    };
    for (const auto &c : cases) {
      EXPECT_EQ(log_in(*backend, c.name, c.password), 0) << c.name;
      EXPECT_EQ(account_reason_current().kind, c.kind) << c.name << ": " << account_reason_current().text;
    }
    // A locked entry takes no change either.
    char user[256];
    unsigned char account[256];
    ASSERT_EQ(accounts_lookup_in(*backend, "locked", user, account), 1);
    EXPECT_EQ(accounts_change_in(*backend, "locked", account, "Locked-new-pw-1", shared_pw.c_str()), 0);
    EXPECT_TRUE(server.binds(LdapServer::dn_of("locked"), "x") == false);

    // An empty password is refused before any bind: with the directory
    // frozen the refusal is still a refusal, and comes at once.
    ASSERT_TRUE(server.freeze());
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(log_in(*backend, "bob", ""), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(1000));
    // A password is not: the frozen directory is an outage, not a refusal.
    EXPECT_EQ(log_in(*backend, "bob", shared_pw), -1);
    EXPECT_EQ(account_reason_current().kind, account_refusal::fault);
    server.thaw();
    EXPECT_EQ(log_in(*backend, "bob", shared_pw), 1);
  }
}

std::string source_address(int i) { return "127.9." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1); }

TEST(LdapBackend, AFrozenDirectoryIsAnsweredWithinTheTimeOutAndRecovers) {
  LdapServer server(directory_users());
  ASSERT_EQ(server.failure(), "");
  TempDir base;
  ASSERT_TRUE(write_file(base.file("HALVERN.INI"), host_ini(server, template_lines())));
  HostProcess host(base.path());
  ASSERT_TRUE(host.started()) << host.stderr_text();
  std::string status;
  ASSERT_EQ(run_host_command({"ctl", "--base-dir", base.path(), "status"}, "", &status), 0);
  EXPECT_NE(status.find("accounts reachable"), std::string::npos) << status;
  // Connections in the pool, so that the freeze meets some of them open.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(pop_log_in("user" + std::to_string(i), shared_pw, source_address(i)).login_reply,
                                        logged_in_reply("user" + std::to_string(i)));
  pop_session changing = pop_log_in("bob", shared_pw, source_address(100));
  ASSERT_EQ(changing.login_reply, logged_in_reply("bob"));

  ASSERT_TRUE(server.freeze());
  // Three sessions for each account (the guessing limit spaces out any
  // more PASS lines for one account sent at once), names of their own for
  // the rest.
  constexpr int clients = 40;
  std::vector<pop_session> sessions(clients);
  std::vector<std::thread> threads;
  for (int i = 0; i < clients; ++i)
    threads.emplace_back([&, i] {
      const std::string name = i < 24 ? "user" + std::to_string(i % 8) : "ghost" + std::to_string(i);
      sessions[i] = pop_log_in(name, shared_pw, source_address(200 + i));
    });
  std::string change_reply;
  auto change_took = std::chrono::milliseconds(0);
  threads.emplace_back([&] {
    const auto asked = std::chrono::steady_clock::now();
    change_reply = pop_new_password(changing, "While-frozen-1");
    change_took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked);
  });
  for (auto &t : threads) t.join();
  // The time-out is 2 s; a session waiting for a worker is bounded by it too.
  for (int i = 0; i < clients; ++i) {
    EXPECT_EQ(sessions[i].login_reply, login_refused) << i;
    EXPECT_LT(sessions[i].login_took.count(), 6000) << i;
  }
  EXPECT_EQ(change_reply, change_refused);
  EXPECT_LT(change_took.count(), 6000);
  ASSERT_EQ(run_host_command({"ctl", "--base-dir", base.path(), "status"}, "", &status), 0);
  EXPECT_NE(status.find("accounts unreachable"), std::string::npos) << status;

  server.thaw();
  EXPECT_TRUE(server.binds(LdapServer::dn_of("bob"), shared_pw));  // the frozen change never happened
  pop_session after = pop_log_in("bob", shared_pw, source_address(101));
  EXPECT_EQ(after.login_reply, logged_in_reply("bob"));
  EXPECT_EQ(pop_new_password(after, "After-thaw-pw-1"), changed_reply);
  EXPECT_TRUE(server.binds(LdapServer::dn_of("bob"), "After-thaw-pw-1"));
  ASSERT_EQ(run_host_command({"ctl", "--base-dir", base.path(), "status"}, "", &status), 0);
  EXPECT_NE(status.find("accounts reachable"), std::string::npos) << status;
}

// Connections that the directory's restart broke are not the user's
// problem: the next login and change go through on new ones, without a
// refusal in between.
TEST(LdapBackend, ARestartedDirectoryIsReconnectedWithoutARefusal) {
  LdapServer server(directory_users());
  ASSERT_EQ(server.failure(), "");
  TempDir base;
  ASSERT_TRUE(write_file(base.file("HALVERN.INI"), host_ini(server, template_lines())));
  HostProcess host(base.path());
  ASSERT_TRUE(host.started()) << host.stderr_text();
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(pop_log_in("user" + std::to_string(i), shared_pw, source_address(10 * round + i)).login_reply,
                logged_in_reply("user" + std::to_string(i)));
    ASSERT_TRUE(server.restart());
  }
  pop_session s = pop_log_in("bob", shared_pw, source_address(50));
  EXPECT_EQ(s.login_reply, logged_in_reply("bob"));
  ASSERT_TRUE(server.restart());
  EXPECT_EQ(pop_new_password(s, "After-restart-1"), changed_reply);
  EXPECT_TRUE(server.binds(LdapServer::dn_of("bob"), "After-restart-1"));
  EXPECT_EQ(host.wait_exit(100), -2) << "the host ended: " << host.stderr_text();
}

// Sessions of one host changing one account from the same password at
// once: the first change wins, the others find the password changed.
TEST(LdapBackend, ChangesOfOneAccountAtOnceHaveOneWinner) {
  LdapServer server(directory_users());
  ASSERT_EQ(server.failure(), "");
  TempDir base;
  ASSERT_TRUE(write_file(base.file("HALVERN.INI"), host_ini(server, template_lines())));
  HostProcess host(base.path());
  ASSERT_TRUE(host.started()) << host.stderr_text();
  std::string current = shared_pw;
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE(round);
    constexpr int sessions = 6;
    std::vector<pop_session> logged_in;
    for (int i = 0; i < sessions; ++i) {
      logged_in.push_back(pop_log_in("carol", current, source_address(10 * round + i)));
      ASSERT_EQ(logged_in.back().login_reply, logged_in_reply("carol"));
    }
    std::vector<std::string> replies(sessions);
    std::vector<std::thread> threads;
    for (int i = 0; i < sessions; ++i)
      threads.emplace_back([&, i] {
        replies[i] = pop_new_password(logged_in[i], "Round-" + std::to_string(round) + "-pw-" + std::to_string(i));
      });
    for (auto &t : threads) t.join();
    int winner = -1, wins = 0;
    for (int i = 0; i < sessions; ++i) {
      if (replies[i] == changed_reply) {
        winner = i;
        ++wins;
      } else {
        EXPECT_EQ(replies[i], change_refused) << i;
      }
    }
    ASSERT_EQ(wins, 1);
    current = "Round-" + std::to_string(round) + "-pw-" + std::to_string(winner);
    EXPECT_TRUE(server.binds(LdapServer::dn_of("carol"), current));
  }
}

TEST(LdapBackend, TwoHostsChangePasswordsOnOneDirectory) {
  if (geteuid() != 0) GTEST_SKIP() << "network namespaces for two hosts need root";
  LdapServer server(directory_users());
  ASSERT_EQ(server.failure(), "");
  const int ns[2] = {new_network_namespace(), new_network_namespace()};
  ASSERT_GE(ns[0], 0);
  ASSERT_GE(ns[1], 0);
  TempDir bases[2];
  std::unique_ptr<HostProcess> hosts[2];
  for (int h = 0; h < 2; ++h) {
    ASSERT_TRUE(write_file(bases[h].file("HALVERN.INI"),
                           "[HALVERNW]\nTRUSTED_ADDRESSES: 127.0.0.1\n[HOST]\nACCOUNTS: ldap:" + server.uri() +
                               "\n" + template_lines()));
    in_namespace(ns[h], [&] {
      hosts[h] = std::make_unique<HostProcess>(bases[h].path(), std::vector<std::string>{"--host-name", h ? "b" : "a"});
    });
    ASSERT_TRUE(hosts[h]->started()) << hosts[h]->stderr_text();
  }
  // Eight accounts, each changed three times, the hosts taking turns, all
  // accounts at once: every acknowledged change is the directory's.
  constexpr int accounts = 8;
  std::vector<std::string> acknowledged(accounts, shared_pw);
  std::vector<std::thread> threads;
  for (int i = 0; i < accounts; ++i)
    threads.emplace_back([&, i] {
      const std::string name = "user" + std::to_string(i);
      for (int gen = 1; gen <= 3; ++gen)
        in_namespace(ns[(i + gen) % 2], [&] {
          pop_session s = pop_log_in(name, acknowledged[i]);
          const std::string next = "Gen-pw-" + std::to_string(gen) + "-" + std::to_string(i);
          if (s.login_reply == logged_in_reply(name) && pop_new_password(s, next) == changed_reply)
            acknowledged[i] = next;
        });
    });
  for (auto &t : threads) t.join();
  for (int i = 0; i < accounts; ++i) {
    EXPECT_EQ(acknowledged[i], "Gen-pw-3-" + std::to_string(i)) << i;
    EXPECT_TRUE(server.binds(LdapServer::dn_of("user" + std::to_string(i)), acknowledged[i])) << i;
    // The other host sees the change at once: the directory is the one store.
    in_namespace(ns[i % 2], [&] {
      EXPECT_EQ(pop_log_in("user" + std::to_string(i), acknowledged[i]).login_reply,
                logged_in_reply("user" + std::to_string(i)));
    });
  }
  for (int h = 0; h < 2; ++h) close(ns[h]);
}

TEST(LdapBackend, CommandsSayWhatTheyCanDoAndNeverShowTheBindPassword) {
  LdapServer server(directory_users());
  ASSERT_EQ(server.failure(), "");
  TempDir base;
  const std::string ini = host_ini(server, template_lines());
  ASSERT_TRUE(write_file(base.file("HALVERN.INI"), ini));
  std::string output, errors;
  EXPECT_EQ(run_host_command({"accounts-init", "--base-dir", base.path()}, "", &output), 0);
  EXPECT_NE(output.find("nothing to create for an LDAP directory"), std::string::npos) << output;

  // No administrator's DN: passwd says it cannot.
  EXPECT_NE(run_host_command({"passwd", "--base-dir", base.path(), "bob"}, "Set-by-admin-1\n", &output, &errors), 0);
  EXPECT_NE((output + errors).find("needs LDAP_BIND_DN"), std::string::npos) << output << errors;
  EXPECT_TRUE(server.binds(LdapServer::dn_of("bob"), shared_pw));

  // With one: passwd sets it through the directory, which hashes it.
  ASSERT_TRUE(write_file(base.file("bind.pw"), LdapServer::admin_password() + "\n"));
  ASSERT_TRUE(write_file(base.file("HALVERN.INI"), ini + "LDAP_BIND_DN: " + LdapServer::admin_dn() +
                                                       "\nLDAP_BIND_PASSWORD_FILE: " + base.file("bind.pw") + "\n"));
  EXPECT_EQ(run_host_command({"passwd", "--base-dir", base.path(), "bob"}, "Set-by-admin-1\n", &output, &errors), 0)
      << output << errors;
  EXPECT_TRUE(server.binds(LdapServer::dn_of("bob"), "Set-by-admin-1"));
  EXPECT_FALSE(server.binds(LdapServer::dn_of("bob"), shared_pw));
  EXPECT_EQ(run_host_command({"check", "--base-dir", base.path(), "bob"}, "Set-by-admin-1\n"), 0);
  EXPECT_EQ(run_host_command({"check", "--base-dir", base.path(), "bob"}, shared_pw + "\n"), 1);
  EXPECT_NE(run_host_command({"passwd", "--base-dir", base.path(), "nobody-here"}, "Set-by-admin-1\n", &output,
                             &errors),
            0);

  // `config` names the password's file, never the password.
  ASSERT_EQ(run_host_command({"config", "--base-dir", base.path()}, "", &output, &errors), 0) << errors;
  EXPECT_NE(output.find(base.file("bind.pw")), std::string::npos) << output;
  EXPECT_EQ((output + errors).find(LdapServer::admin_password()), std::string::npos) << output;

  // A file that others may write never chooses what root reads and sends.
  ASSERT_EQ(chmod(base.file("HALVERN.INI").c_str(), 0666), 0);
  EXPECT_EQ(run_host_command({"passwd", "--base-dir", base.path(), "bob"}, "Set-by-admin-3\n", &output, &errors), 2);
  EXPECT_NE(errors.find("refused LDAP_BIND_PASSWORD_FILE"), std::string::npos) << errors;
  EXPECT_TRUE(server.binds(LdapServer::dn_of("bob"), "Set-by-admin-1"));
  ASSERT_EQ(chmod(base.file("HALVERN.INI").c_str(), 0644), 0);

  // A wrong administrator's password is an outage for every account, and
  // says why, never the password.
  ASSERT_TRUE(write_file(base.file("bind.pw"), "not-the-admin-pw\n"));
  EXPECT_NE(run_host_command({"passwd", "--base-dir", base.path(), "bob"}, "Set-by-admin-2\n", &output, &errors), 0);
  EXPECT_EQ((output + errors).find("not-the-admin-pw"), std::string::npos) << output << errors;
  EXPECT_TRUE(server.binds(LdapServer::dn_of("bob"), "Set-by-admin-1"));
}

// A host does not start on a directory it cannot use, and says why: no
// server behind the URI, or a search identity the directory refuses.
TEST(LdapBackend, AHostDoesNotStartOnADirectoryItCannotUse) {
  LdapServer server(directory_users());
  ASSERT_EQ(server.failure(), "");
  TempDir base;
  ASSERT_TRUE(write_file(base.file("bind.pw"), "not-the-admin-pw\n"));
  const std::string search = "LDAP_SEARCH_BASE: " + LdapServer::people() + "\nLDAP_BIND_DN: " + LdapServer::admin_dn() +
                             "\nLDAP_BIND_PASSWORD_FILE: " + base.file("bind.pw") + "\n";
  const struct {
    const char *what;
    std::string ini;
    const char *said;
  } cases[] = {
      {"no server", "[HALVERNW]\n[HOST]\nACCOUNTS: ldap:ldapi://%2Fnonexistent%2Fldapi\n" + template_lines(),
       "the directory does not answer"},
      {"a refused search identity", host_ini(server, search), "binding as LDAP_BIND_DN"},
  };
  for (const auto &c : cases) {
    ASSERT_TRUE(write_file(base.file("HALVERN.INI"), c.ini));
    HostProcess host(base.path());
    EXPECT_FALSE(host.started()) << c.what;
    EXPECT_NE(host.stderr_text().find(c.said), std::string::npos) << c.what << ": " << host.stderr_text();
    EXPECT_EQ(host.stderr_text().find("not-the-admin-pw"), std::string::npos) << host.stderr_text();
  }
}

// A search the directory refuses (here a base that does not exist) refuses
// the login as an unknown name would, and tells the operator the
// directory's words, once.
TEST(LdapBackend, ARefusedSearchIsToldToTheOperator) {
  LdapServer server(directory_users());
  ASSERT_EQ(server.failure(), "");
  TempDir base;
  ASSERT_TRUE(write_file(base.file("bind.pw"), LdapServer::admin_password() + "\n"));
  ASSERT_TRUE(write_file(base.file("HALVERN.INI"),
                         host_ini(server, "LDAP_SEARCH_BASE: ou=nowhere,dc=example,dc=org\nLDAP_BIND_DN: " +
                                              LdapServer::admin_dn() +
                                              "\nLDAP_BIND_PASSWORD_FILE: " + base.file("bind.pw") + "\n")));
  ASSERT_EQ(chmod(base.file("HALVERN.INI").c_str(), 0644), 0);
  HostProcess host(base.path());
  ASSERT_TRUE(host.started()) << host.stderr_text();
  for (int i = 0; i < 2; ++i) EXPECT_EQ(pop_log_in("bob", shared_pw, "127.0.0.1").login_reply, login_refused);
  const std::string told = "the directory refused the search under LDAP_SEARCH_BASE ou=nowhere,dc=example,dc=org";
  EXPECT_TRUE(host.stderr_shows(told)) << host.stderr_text();
  const std::string errors = host.stderr_text();
  EXPECT_EQ(errors.find(told), errors.rfind(told)) << "once: " << errors;
}

double median_ms(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

// An unknown name costs what a wrong password costs, in both ways of
// finding entries. The close comparison (within 20 %) is the bench's; here
// the bound is generous enough for a loaded machine and still catches a
// refusal that skips the directory.
TEST(LdapBackend, AnUnknownNameCostsWhatAWrongPasswordCosts) {
  LdapServer server(directory_users());
  ASSERT_EQ(server.failure(), "");
  for (const bool by_search : {false, true}) {
    SCOPED_TRACE(by_search ? "search" : "DN template");
    auto backend = open_backend(server, by_search);
    ASSERT_TRUE(backend);
    std::vector<double> unknown, wrong;
    for (int i = 0; i < 61; ++i) {
      for (const bool known : {false, true}) {
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(log_in(*backend, known ? "bob" : "no-such-" + std::to_string(i), "Wrong-pw-" + std::to_string(i)), 0);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
        (known ? wrong : unknown).push_back(ms);
      }
    }
    const double u = median_ms(unknown), w = median_ms(wrong);
    std::printf("%s: median refusal %.3f ms for an unknown name, %.3f ms for a wrong password\n",
                by_search ? "search" : "template", u, w);
    EXPECT_LT(u, 2.0 * w + 0.5);
    EXPECT_GT(u, 0.5 * w - 0.5);
  }
}

}  // namespace
