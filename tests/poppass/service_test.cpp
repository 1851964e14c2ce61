// The service as a whole: alias map, event log, panel, enable and disable,
// many clients at once, and hostile input.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <map>
#include <random>
#include <thread>
#include <vector>

#include "poppass_fixture.h"

namespace poppass_test {
namespace {

class Service : public PopPassService {
 protected:
  // A full login; true when it was accepted.
  bool login(halvern_test::TcpClient &client, const std::string &user, const std::string &password,
             const std::string &expected_user) {
    exchange(client, user.empty() ? "USER\r\n" : "USER " + user + "\r\n", user_ok);
    if (!client.send("PASS " + password + "\r\n")) return false;
    return client.read_line(5000 * slow_factor) == logged_in(expected_user);
  }
};

size_t count_of(const std::string &text, const std::string &part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

struct alias_case {
  const char *login_name;
  const char *expected_account;  // null: refused
};

TEST_F(Service, AliasFileInTheBaseDirectory) {
  start({{"robert", "pw-r-pass"}, {"bobby", "pw-b-pass"}, {"nobody", "pw-n-pass"}, {"alice", "pw-a-pass"}});
  ASSERT_TRUE(halvern_test::write_file(base.file("POPALIAS.HVN"),
                                       "# comment line\r\n"
                                       "bob=robert\r\n"
                                       "BOB=bobby\r\n"
                                       "  indented=nobody\r\n"
                                       "empty=\r\n"
                                       "=nobody\r\n"
                                       "no separator line\r\n"
                                       "; another comment\r\n"
                                       "spaced   =   alice\r\n"));
  const alias_case cases[] = {
      {"Bob", "robert"},        // first match wins, case ignored
      {"bob", "robert"},
      {"indented", nullptr},    // an indented line never matches
      {"spaced", "alice"},      // blanks around '=' dropped
      {"alice", "alice"},       // unmapped names pass unchanged
  };
  const char *passwords[] = {"pw-r-pass", "pw-r-pass", "pw-n-pass", "pw-a-pass", "pw-a-pass"};
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].login_name);
    auto client = connect();
    if (cases[i].expected_account) {
      EXPECT_TRUE(login(*client, cases[i].login_name, passwords[i], cases[i].expected_account));
    } else {
      exchange(*client, std::string("USER ") + cases[i].login_name + "\r\n", user_ok);
      exchange(*client, std::string("PASS ") + passwords[i] + "\r\n", refused);
    }
    exchange(*client, "QUIT\r\n", goodbye);
  }
  // "empty=" maps its name to the empty name, which the host does not know;
  // "=nobody" matches only the empty user name.
  {
    auto client = connect();
    exchange(*client, "USER empty\r\n", user_ok);
    exchange(*client, "PASS pw-n-pass\r\n", refused);
    EXPECT_TRUE(login(*client, "", "pw-n-pass", "nobody"));
    exchange(*client, "QUIT\r\n", goodbye);
  }
  EXPECT_NE(events().find(" 6000 10 HalvernW: User , password failure\n"), std::string::npos) << events();
}

// LOGIN_NAMES folds a login name before the alias map and the look-up, as
// a mail server that folds names does: all of it, only the domain, or
// (by default) nothing.
TEST_F(Service, LoginNamesAreFoldedAsConfigured) {
  const struct {
    const char *setting;  // the LOGIN_NAMES line, or "" for none
    const char *sent;
    const char *account;  // the account logged in, or nullptr: refused
  } cases[] = {
      {"", "ALICE", nullptr},
      {"", "alice", "alice"},
      {"LOGIN_NAMES: lower\n", "ALICE", "alice"},
      {"LOGIN_NAMES: lower\n", "Bob@Example.ORG", "bob@example.org"},
      {"LOGIN_NAMES: lower-domain\n", "bob@EXAMPLE.org", "bob@example.org"},
      {"LOGIN_NAMES: lower-domain\n", "Bob@example.org", nullptr},
      {"LOGIN_NAMES: lower-domain\n", "ALICE", nullptr},
  };
  const std::map<std::string, std::string> passwords = {{"alice", "pw-alice-1"}, {"bob@example.org", "pw-bob-22"}};
  std::string running;
  bool first = true;
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.setting) + c.sent);
    if (first || running != c.setting) {
      if (host) {
        host->signal(SIGTERM);
        ASSERT_EQ(host->wait_exit(), 0);
      }
      std::vector<std::pair<std::string, std::string>> accounts;
      if (first) accounts.assign(passwords.begin(), passwords.end());
      start(accounts, std::string("[HALVERNW]\nTRUSTED_ADDRESSES: 127.0.0.1\n") + c.setting);
      running = c.setting;
      first = false;
    }
    const std::string folded = c.account ? c.account : "alice";
    auto client = connect();
    if (c.account) {
      EXPECT_TRUE(login(*client, c.sent, passwords.at(folded), c.account));
    } else {
      exchange(*client, std::string("USER ") + c.sent + "\r\n", user_ok);
      const std::string lower_sent = [&] {
        std::string t = c.sent;
        for (char &ch : t) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        return t;
      }();
      exchange(*client, "PASS " + passwords.at(lower_sent) + "\r\n", refused);
    }
    exchange(*client, "QUIT\r\n", goodbye);
  }
}

TEST_F(Service, ConfiguredAliasFileAndEditsTakeEffectAtOnce) {
  halvern_test::TempDir elsewhere;
  std::string alias_path = elsewhere.file("aliases.txt");
  start({{"carol", "pw-c-pass"}, {"dave", "pw-d-pass"}},
        "; host settings\n[Other]\nPOPALIAS_FILE: C:\\nowhere\n[halvernw]\npopalias_file : \"" +
            elsewhere.windows_file("aliases.txt") + "\"  # the map\n");
  ASSERT_TRUE(halvern_test::write_file(alias_path, "c=carol\n"));
  {
    auto client = connect();
    EXPECT_TRUE(login(*client, "c", "pw-c-pass", "carol"));
  }
  ASSERT_TRUE(halvern_test::write_file(alias_path, "c=dave\n"));
  {
    auto client = connect();
    EXPECT_TRUE(login(*client, "c", "pw-d-pass", "dave"));
  }
}

TEST_F(Service, EventLogAndPanelLine) {
  start({{"erin", "pw-e-pass"}});
  ASSERT_TRUE(halvern_test::write_file(base.file("POPALIAS.HVN"), "e=erin\n"));
  EXPECT_EQ(panel_line(), "Total conns: 0 | Total errors 0 | Last user: - | From: -");
  auto client = connect();
  exchange(*client, "USER e\r\n", user_ok);
  exchange(*client, "PASS wrong\r\n", refused);
  EXPECT_TRUE(login(*client, "e", "pw-e-pass", "erin"));
  exchange(*client, "NEWPASS pw-e2-pass\r\n", changed);
  exchange(*client, "QUIT\r\n", goodbye);
  std::string log = events();
  EXPECT_NE(log.find(" 6000 10 HalvernW: User erin, password failure\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" 6000 10 HalvernW: User erin, password changed OK\n"), std::string::npos) << log;
  // No password ever reaches the log.
  EXPECT_EQ(log.find("pw-e"), std::string::npos) << log;
  EXPECT_EQ(panel_line(), "Total conns: 1 | Total errors 1 | Last user: e | From: 127.0.0.1");
  // Every accepted connection counts, whatever the session does.
  for (int i = 0; i < 2; ++i) {
    halvern_test::TcpClient quick;
    EXPECT_EQ(quick.read_line(), greeting);
  }
  std::string line;
  for (int i = 0; i < 100 && (line = panel_line()).rfind("Total conns: 3 ", 0) != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(line, "Total conns: 3 | Total errors 1 | Last user: e | From: 127.0.0.1");
}

bool port_closed_within(int ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < deadline) {
    if (!halvern_test::port_accepts(106)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

bool port_open_within(int ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < deadline) {
    if (halvern_test::port_accepts(106)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST_F(Service, DisableClosesThePortWhileASessionGoesOn) {
  start();
  EXPECT_EQ(status_becomes("0x10081 enabled idle"), "0x10081 enabled idle");
  auto client = connect();
  EXPECT_EQ(ctl("status"), "0x81 enabled busy");
  EXPECT_EQ(ctl("disable"), "0x42 disabled busy");
  EXPECT_TRUE(port_closed_within(1500 * slow_factor));
  // With the listener gone, the running session still makes the word busy.
  EXPECT_EQ(ctl("status"), "0x42 disabled busy");
  // The connected client goes on with its session.
  EXPECT_TRUE(login(*client, "alice", "secret-pw", "alice"));
  exchange(*client, "QUIT\r\n", goodbye);
  client.reset();
  // The session may or may not have ended by now: only the state is certain.
  EXPECT_NE(ctl("enable").find(" enabled "), std::string::npos);
  EXPECT_TRUE(port_open_within(500 * slow_factor));
  // Once the session has ended and the listener is back, the word says idle.
  EXPECT_EQ(status_becomes("0x10081 enabled idle"), "0x10081 enabled idle");
  // Every accepted connection counts, probes included.
  std::string line = panel_line();
  EXPECT_EQ(line.rfind("Total conns: ", 0), 0u) << line;
  EXPECT_GE(std::stoi(line.substr(13)), 2) << line;
}

TEST_F(Service, SessionCapsTurnAwayTheExtraConnectionWithOneReply) {
  start({{"alice", "secret-pw"}},
        "[HALVERNW]\nMAX_SESSIONS: 4\nMAX_SESSIONS_PER_ADDRESS: 2\nTRUSTED_ADDRESSES: 127.0.0.3, 10.0.0.0/8\n");
  constexpr const char too_many[] = "554 Too many connections - try again later.\r\n";
  using halvern_test::TcpClient;
  std::vector<std::unique_ptr<TcpClient>> held;
  auto from = [&](const char *source) { return std::make_unique<TcpClient>(106, 5000, source); };
  struct step {
    const char *source;
    bool served;
  } const steps[] = {
      {"127.0.0.2", true},
      {"127.0.0.2", true},
      {"127.0.0.2", false},  // over the per-address cap
      {"127.0.0.2", false},  // again: counted, but reported only once
      {"127.0.0.3", true},   // trusted: the per-address cap does not apply
      {"127.0.0.3", true},
      {"127.0.0.3", false},  // over the cap on all sessions, trusted or not
  };
  for (const step &st : steps) {
    SCOPED_TRACE(std::string(st.source) + (st.served ? " served" : " refused"));
    auto client = from(st.source);
    ASSERT_TRUE(client->connected());
    if (st.served) {
      expect_line(*client, greeting);
      held.push_back(std::move(client));
    } else {
      EXPECT_EQ(client->read_all(5000 * slow_factor), too_many);
    }
  }
  // The host logs a refusal after the refused client has been answered and
  // closed: wait a bounded time for the last one.
  std::string log = events();
  for (int i = 0; i < 500 && count_of(log, "HalvernW: Connection from 127.0.0.3 refused") == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10 * slow_factor));
    log = events();
  }
  EXPECT_EQ(count_of(log, "HalvernW: Connection from 127.0.0.2 refused, too many sessions from this address"), 1u)
      << log;
  EXPECT_EQ(count_of(log, "HalvernW: Connection from 127.0.0.3 refused, too many sessions ("), 1u) << log;
  // A session that ends gives its place back (it ends a moment after QUIT).
  exchange(*held[0], "QUIT\r\n", goodbye);
  held[0]->closed_by_peer(5000);
  bool served = false;
  for (int i = 0; i < 50 && !served; ++i) {
    auto client = from("127.0.0.2");
    served = client->read_line(5000 * slow_factor) == greeting;
    if (!served) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(served);
  // The sessions that were let in work as ever.
  EXPECT_TRUE(login(*held[1], "alice", "secret-pw", "alice"));
}

TEST_F(Service, RefusedLoginsDelayFurtherAttemptsByAddressAndAccountButNeverLockOut) {
  start({{"alice", "secret-pw"}, {"bob", "pw-b-pass"}, {"dave", "pw-d-pass"}, {"frank", "pw-f-pass"}, {"gina", "pw-g-pass"},
         {"henry", "pw-h-pass"}},
        "[HALVERNW]\nTRUSTED_ADDRESSES: 127.0.0.3\nLOGIN_DELAY_WINDOW: 12\n");
  using clock = std::chrono::steady_clock;
  // The seconds from PASS to its reply, and whether it logged in.
  auto attempt = [&](const char *source, const std::string &user, const std::string &password) {
    halvern_test::TcpClient client(106, 5000, source);
    expect_line(client, greeting);
    exchange(client, "USER " + user + "\r\n", user_ok);
    auto sent = clock::now();
    client.send("PASS " + password + "\r\n");
    bool in = client.read_line(30000 * slow_factor) == logged_in(user);
    return std::make_pair(in, std::chrono::duration<double>(clock::now() - sent).count());
  };
  // Four guesses at once, each on its own connection (all connected before
  // any PASS: an address past its free refusals gets only two sessions):
  // the three free ones cost the usual second, the fourth waits 2 s after
  // the third's check, however many connections send them.
  auto guess_four = [&](const char *source, const std::string &user) {
    std::vector<std::unique_ptr<halvern_test::TcpClient>> clients;
    for (int i = 0; i < 4; ++i) {
      clients.push_back(std::make_unique<halvern_test::TcpClient>(106, 5000, source));
      expect_line(*clients.back(), greeting);
      exchange(*clients.back(), "USER " + user + "\r\n", user_ok);
    }
    auto sent = clock::now();
    for (int i = 0; i < 4; ++i) clients[i]->send("PASS guess" + std::to_string(i) + "\r\n");
    std::vector<double> seconds(4);
    std::vector<std::thread> readers;
    for (int i = 0; i < 4; ++i)
      readers.emplace_back([&, i] {
        EXPECT_EQ(clients[i]->read_line(30000 * slow_factor), refused) << source;
        seconds[i] = std::chrono::duration<double>(clock::now() - sent).count();
      });
    for (auto &r : readers) r.join();
    // The sessions end before the next login from the address: a penalized
    // address has only two.
    for (auto &client : clients) {
      exchange(*client, "QUIT\r\n", goodbye);
      EXPECT_TRUE(client->closed_by_peer());
    }
    // (Relative to each other: on a busy machine every check takes longer,
    // and a free one may take as long as the delayed one's slot; how many
    // are checked at once is counted in the module's own throttle tests.)
    std::sort(seconds.begin(), seconds.end());
    EXPECT_LT(seconds[0], seconds[3] - 1.0) << source;
    EXPECT_GE(seconds[3], 2.9) << source;
  };
  // An address that logged in to gina before the guessing started.
  ASSERT_TRUE(attempt("127.0.0.5", "gina", "pw-g-pass").first);
  // Each row: a guesser attacks an account (four guesses), then someone
  // logs in with the right password. Rows use keys of their own, so they
  // run side by side.
  struct row {
    const char *name;
    const char *guesser;
    const char *guessed;
    const char *source;
    const char *user;
    const char *password;
    bool delayed;
  } const rows[] = {
      {"the address, another account", "127.0.0.2", "carol", "127.0.0.2", "bob", "pw-b-pass", true},
      {"the account, from elsewhere", "127.0.0.6", "alice", "127.0.0.4", "alice", "secret-pw", true},
      {"trusted: the account still counts", "127.0.0.7", "dave", "127.0.0.3", "dave", "pw-d-pass", true},
      {"trusted: never by its own address", "127.0.0.3", "erin", "127.0.0.3", "frank", "pw-f-pass", false},
      {"known-good address of the account", "127.0.0.8", "gina", "127.0.0.5", "gina", "pw-g-pass", false},
      {"unrelated", "127.0.0.9", "ivan", "127.0.0.10", "henry", "pw-h-pass", false},
  };
  std::vector<std::thread> runs;
  for (const row &r : rows)
    runs.emplace_back([&, r] {
      SCOPED_TRACE(r.name);
      guess_four(r.guesser, r.guessed);
      auto [in, seconds] = attempt(r.source, r.user, r.password);
      EXPECT_TRUE(in);
      if (r.delayed) {
        EXPECT_GE(seconds, 1.9);
      } else {
        EXPECT_LT(seconds, 1.9);
      }
    });
  for (auto &t : runs) t.join();
  auto last_refusal = clock::now();
  EXPECT_NE(events().find("HalvernW: Address 127.0.0.2 throttled after 3 refused logins"), std::string::npos)
      << events();
  EXPECT_EQ(events().find("HalvernW: Address 127.0.0.3 throttled"), std::string::npos) << events();
  // Refusals older than the window are forgotten.
  std::this_thread::sleep_until(last_refusal + std::chrono::seconds(13));
  auto [in, seconds] = attempt("127.0.0.4", "alice", "secret-pw");
  EXPECT_TRUE(in);
  EXPECT_LT(seconds, 1.9);
}

TEST_F(Service, FiftyClientsChangeTheirPasswordsAtOnce) {
  constexpr int clients = 50;
  constexpr int rounds = 3;
  std::vector<std::pair<std::string, std::string>> accounts;
  for (int i = 0; i < clients; ++i) accounts.push_back({"user" + std::to_string(i), "user-pw" + std::to_string(i) + "-0"});
  // Fifty at once from one address, as from a webmail front end.
  start(accounts, "[HALVERNW]\nTRUSTED_ADDRESSES: 127.0.0.1\n");
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < clients; ++i) {
    threads.emplace_back([&, i] {
      std::string user = "user" + std::to_string(i);
      for (int r = 0; r < rounds; ++r) {
        halvern_test::TcpClient client;
        std::string script = "USER " + user + "\r\nPASS user-pw" + std::to_string(i) + "-" + std::to_string(r) +
                             "\r\nNEWPASS user-pw" + std::to_string(i) + "-" + std::to_string(r + 1) + "\r\nQUIT\r\n";
        std::string expected = std::string(greeting) + user_ok + logged_in(user) + changed + goodbye;
        if (!client.send(script) || client.read_all(30000 * slow_factor) != expected) ++failures;
      }
    });
  }
  for (auto &t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  std::string file = account_file();
  for (int i = 0; i < clients; ++i) {
    std::string user = "user" + std::to_string(i);
    EXPECT_TRUE(password_is(user, "user-pw" + std::to_string(i) + "-" + std::to_string(rounds))) << user;
    size_t first = file.find("\n" + user + ":");
    if (file.rfind(user + ":", 0) == 0) first = 0;
    EXPECT_NE(first, std::string::npos) << user;
    EXPECT_EQ(file.find("\n" + user + ":", first + 1), std::string::npos) << user << " appears twice";
  }
}

TEST_F(Service, HostileInputLeavesTheServiceUpAndTheAccountsUnchanged) {
  start();
  std::string before = account_file();
  std::mt19937 random(42);
  std::vector<std::string> garbage;
  std::string noise(4096, '\0');
  for (char &c : noise) c = static_cast<char>(random());
  garbage.push_back(noise);
  garbage.push_back(std::string("USER al\0ice\r\nPASS \0\0\r\n", 22));
  garbage.push_back(std::string(100 * 1024, 'A') + "\r\n");
  garbage.push_back("USER alice\r\nPASS sec");  // closes mid-line
  garbage.push_back("HELP\r\nHELP\r\nHELP\r\n");  // closes mid-reply
  for (const std::string &bytes : garbage) {
    halvern_test::TcpClient client;
    ASSERT_TRUE(client.connected());
    client.send(bytes);
    client.close();
  }
  // A long line is cut and answered as one line; the rest of it is dropped.
  {
    auto client = connect();
    exchange(*client, std::string(600, 'B') + "\r\n", "501 Bad command or syntax error.\r\n");
    EXPECT_TRUE(login(*client, "alice", "secret-pw", "alice"));
  }
  EXPECT_EQ(account_file(), before);
  EXPECT_TRUE(password_is("alice", "secret-pw"));
}

}  // namespace
}  // namespace poppass_test
