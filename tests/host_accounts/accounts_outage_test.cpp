// Account back ends that stop answering while the host serves: every login
// is still answered within its deadline, the outage is logged once when it
// begins and once when it ends, and the host is itself again as soon as
// the back end is. Real hosts on port 106 in a private network namespace, a
// real PostgreSQL server of the test's own, the host's real hashing
// process and its replacement.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host_accounts/pg_server.h"
#include "host_accounts/pop_session.h"
#include "support/host_process.h"
#include "support/temp_dir.h"

namespace {

using halvern_test::children_named;
using halvern_test::HostProcess;
using halvern_test::PgServer;
using halvern_test::pop_log_in;
using halvern_test::pop_new_password;
using halvern_test::pop_session;
using halvern_test::run_host_command;
using halvern_test::TempDir;
using halvern_test::write_file;
using steady = std::chrono::steady_clock;
using std::chrono::milliseconds;

const std::string refused_reply = "554 Incorrect username or password.\r\n";
std::string logged_in_reply(const std::string &user) { return "200 OK, '" + user + "' logged in.\r\n"; }

size_t occurrences(const std::string &text, const std::string &part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

std::string file_text(const std::string &path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A distinct loopback source for each client, so that no address's refusals
// slow another's login.
std::string source_address(int i) { return "127.9." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1); }

struct timed_login {
  std::string reply;
  milliseconds took{};  // from PASS to its reply
};

timed_login log_in_timed(const std::string &user, const std::string &password, const std::string &source) {
  pop_session s = pop_log_in(user, password, source);
  return {s.login_reply, s.login_took};
}

TEST(AccountsOutage, AFrozenDatabaseAnswersEveryLoginAndChangeInTimeAndTheNextRightLoginOnceItThaws) {
  PgServer server;
  ASSERT_EQ(server.failure(), "");
  TempDir base;
  const std::string backend_name = "postgresql:" + server.conninfo();
  ASSERT_TRUE(write_file(base.file("HALVERN.INI"), "[HALVERNW]\n[HOST]\nACCOUNTS_TIMEOUT_MS: 3000\n"));
  ASSERT_EQ(run_host_command({"accounts-init", "--base-dir", base.path(), "--accounts", backend_name}), 0);
  for (const char *name : {"dora", "emil", "gina"})
    ASSERT_EQ(run_host_command({"passwd", "--base-dir", base.path(), "--accounts", backend_name, name},
                               std::string(name) + "s-password\n"),
              0);
  HostProcess host(base.path(), {"--host-name", "test", "--accounts", backend_name});
  ASSERT_TRUE(host.started()) << host.stderr_text();
  // Pooled connections exist before the freeze: the first statements of
  // the outage go to connections that were good. This session asks for a
  // change during the outage.
  pop_session changing = pop_log_in("dora", "doras-password", source_address(900));
  ASSERT_EQ(changing.login_reply, logged_in_reply("dora"));

  ASSERT_TRUE(server.freeze());
  constexpr int clients = 200;
  std::vector<timed_login> logins(clients);
  std::vector<std::thread> threads;
  timed_login change;
  threads.emplace_back([&] {
    const auto start = steady::now();
    change.reply = pop_new_password(changing, "dora-new");
    change.took = std::chrono::duration_cast<milliseconds>(steady::now() - start);
  });
  // Right passwords of dora and emil, three each (the guessing limit
  // schedules any further PASS lines for one account sent at once), and
  // names of their own for the rest: the frozen database answers none.
  for (int i = 0; i < clients; ++i)
    threads.emplace_back([&, i] {
      const std::string user = i < 6 ? (i % 2 ? "dora" : "emil") : "absent-" + std::to_string(i);
      logins[i] = log_in_timed(user, i < 6 ? user.substr(0, 4) + "s-password" : "x", source_address(i));
    });
  for (std::thread &t : threads) t.join();
  EXPECT_EQ(change.reply, "554 Error changing password.\r\n");
  EXPECT_LT(change.took.count(), 6000);
  milliseconds slowest{};
  for (int i = 0; i < clients; ++i) {
    EXPECT_EQ(logins[i].reply, refused_reply) << i;
    EXPECT_LT(logins[i].took.count(), 6000) << i;
    slowest = std::max(slowest, logins[i].took);
  }
  std::printf("200 logins with the database frozen: the slowest answered after %lld ms\n",
              static_cast<long long>(slowest.count()));
  server.thaw();

  // An account that the refusals above did not touch, since the module
  // slows the logins of an account refused many times. It is answered
  // well before a request's deadline: no connection left from the outage
  // holds it up.
  const timed_login after = log_in_timed("gina", "ginas-password", source_address(901));
  EXPECT_EQ(after.reply, logged_in_reply("gina"));
  std::printf("the first login after the thaw took %lld ms\n", static_cast<long long>(after.took.count()));
  EXPECT_LT(after.took.count(), 2000);

  // One line when the outage began, one when it ended, in both logs; the
  // connection string's settings appear in neither.
  const std::string began = "the postgresql accounts cannot be asked";
  const std::string ended = "the postgresql accounts answer again";
  const std::string errors = host.stderr_text();
  EXPECT_EQ(occurrences(errors, "halvern-host: HalvernW: " + began), 1u) << errors;
  EXPECT_EQ(occurrences(errors, "halvern-host: HalvernW: " + ended), 1u) << errors;
  const std::string events = file_text(base.file("events.log"));
  EXPECT_EQ(occurrences(events, began), 1u) << events;
  EXPECT_EQ(occurrences(events, ended), 1u) << events;
  EXPECT_EQ(events.find(server.conninfo()), std::string::npos);
  EXPECT_EQ(errors.find(server.conninfo()), std::string::npos);
}

TEST(AccountsOutage, AFrozenHashingProcessIsKilledAndReplacedWithOneLogLineEachTime) {
  TempDir base;
  // The burst below logs in to one account from fresh addresses at once,
  // which the guessing limit would schedule: off, as this is about hashing.
  // Its hashes then run four at a time on the host's own threads; a hash
  // still waiting for a worker when its request's deadline passes is never
  // run, rightly, and its login refused. The deadline is set past what a
  // busy machine needs for that burst, and the logins are held to it.
  constexpr int deadline_ms = 15000;
  ASSERT_TRUE(write_file(base.file("HALVERN.INI"), "[HALVERNW]\nLOGIN_DELAY_MAX: 0\n[HOST]\nACCOUNTS_TIMEOUT_MS: " +
                                                       std::to_string(deadline_ms) + "\n"));
  ASSERT_EQ(run_host_command({"passwd", "--base-dir", base.path(), "fred"}, "freds-pw-1\n"), 0);
  HostProcess host(base.path(), {"--host-name", "test"});
  ASSERT_TRUE(host.started()) << host.stderr_text();
  std::vector<int> hashing;
  for (int wait = 0; wait < 500 && (hashing = children_named(host.pid(), "halvern-hash")).empty(); ++wait)
    std::this_thread::sleep_for(milliseconds(10));
  ASSERT_EQ(hashing.size(), 1u);
  ASSERT_EQ(kill(hashing[0], SIGSTOP), 0);

  // The first waits until the stopped process is taken for stuck (4 s),
  // then hashes on the host's threads like the others.
  for (int i = 0; i < 5; ++i) {
    const timed_login login = log_in_timed("fred", "freds-pw-1", source_address(i));
    EXPECT_EQ(login.reply, logged_in_reply("fred")) << i;
    EXPECT_LT(login.took.count(), 10000) << i;
    std::printf("login %d with the hashing process stopped: %lld ms\n", i, static_cast<long long>(login.took.count()));
  }
  // A wrong password is still refused: the host's own hashing checks it.
  EXPECT_EQ(log_in_timed("fred", "wrong", source_address(5)).reply, refused_reply);

  const std::string errors = host.stderr_text();
  EXPECT_EQ(occurrences(errors, "hashing process"), 1u) << errors;
  EXPECT_NE(errors.find("did not answer in time and was killed; hashing in a new one"), std::string::npos) << errors;
  // The stopped process was killed and reaped (no zombie is left), and one
  // new process hashes in its place.
  const std::vector<int> now = children_named(host.pid(), "halvern-hash");
  ASSERT_EQ(now.size(), 1u);
  EXPECT_NE(now[0], hashing[0]);

  // The new process stopped under a burst of logins: every login is still
  // answered in time, rightly, and the host says so once more.
  ASSERT_EQ(kill(now[0], SIGSTOP), 0);
  constexpr int clients = 100;
  std::vector<timed_login> burst(clients);
  std::vector<std::thread> threads;
  for (int i = 0; i < clients; ++i)
    threads.emplace_back([&, i] { burst[i] = log_in_timed("fred", i % 4 ? "freds-pw-1" : "wrong", source_address(10 + i)); });
  for (std::thread &t : threads) t.join();
  milliseconds slowest{};
  for (int i = 0; i < clients; ++i) {
    EXPECT_EQ(burst[i].reply, i % 4 ? logged_in_reply("fred") : refused_reply) << i;
    EXPECT_LT(burst[i].took.count(), deadline_ms) << i;
    slowest = std::max(slowest, burst[i].took);
  }
  std::printf("100 logins with the new process stopped: the slowest answered after %lld ms\n",
              static_cast<long long>(slowest.count()));
  std::string said;
  for (int wait = 0; wait < 500 && occurrences(said = host.stderr_text(), "hashing process") < 2; ++wait)
    std::this_thread::sleep_for(milliseconds(10));
  EXPECT_EQ(occurrences(said, "hashing process"), 2u) << said;
}

}  // namespace
