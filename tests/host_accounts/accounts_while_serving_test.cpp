// The account commands and the PopPass service on the same directory at
// the same time: what one side writes, the other sees at once.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/host_process.h"
#include "support/tcp_client.h"
#include "support/temp_dir.h"

namespace {

using halvern_test::children_named;
using halvern_test::HostProcess;
using halvern_test::run_host_command;
using halvern_test::TcpClient;
using halvern_test::TempDir;

// Logs in over PopPass; answers the PASS reply (with NEWPASS's reply
// appended when new_password is given).
std::string login(const std::string &user, const std::string &password, const std::string &new_password = "") {
  TcpClient client(106);
  if (!client.connected()) return "no connection";
  std::string replies = client.read_line();
  client.send("USER " + user + "\r\n");
  replies += client.read_line();
  client.send("PASS " + password + "\r\n");
  std::string result = client.read_line();
  if (!new_password.empty()) {
    client.send("NEWPASS " + new_password + "\r\n");
    result += client.read_line();
  }
  client.send("QUIT\r\n");
  return replies.find("300 Send current password") == std::string::npos ? "no USER reply: " + replies : result;
}

TEST(AccountsWhileServing, CommandsAndSessionsSeeEachOthersChanges) {
  TempDir dir;
  const std::string base = dir.path();
  ASSERT_TRUE(halvern_test::write_file(dir.file("HALVERN.INI"), "[HALVERNW]\n"));
  ASSERT_EQ(run_host_command({"passwd", "--base-dir", base, "alice"}, "first-pass\n"), 0);
  HostProcess host(base, {"--host-name", "test"});
  ASSERT_TRUE(host.started()) << host.stderr_text();

  // An account created while the host serves can log in at once.
  ASSERT_EQ(run_host_command({"passwd", "--base-dir", base, "bob"}, "bobs-pass\n"), 0);
  EXPECT_EQ(login("bob", "bobs-pass", "changed-pass"), "200 OK, 'bob' logged in.\r\n200 OK, password changed.\r\n");
  // The session's change is what the check command sees.
  EXPECT_EQ(run_host_command({"check", "--base-dir", base, "bob"}, "changed-pass\n"), 0);
  EXPECT_EQ(run_host_command({"check", "--base-dir", base, "bob"}, "bobs-pass\n"), 1);

  // A password set by the command replaces the old one for the service.
  ASSERT_EQ(run_host_command({"passwd", "--base-dir", base, "alice"}, "second-pass\n"), 0);
  EXPECT_EQ(login("alice", "second-pass"), "200 OK, 'alice' logged in.\r\n");
  EXPECT_EQ(login("alice", "first-pass"), "554 Incorrect username or password.\r\n");
  EXPECT_EQ(login("Alice", "second-pass"), "554 Incorrect username or password.\r\n");
}

TEST(AccountsWhileServing, HashesInItsHashingProcessAndGoesOnWhenThatIsKilled) {
  TempDir dir;
  const std::string base = dir.path();
  ASSERT_TRUE(halvern_test::write_file(dir.file("HALVERN.INI"), "[HALVERNW]\n[HOST]\nHASH_WORKERS: 2\n"));
  ASSERT_EQ(run_host_command({"passwd", "--base-dir", base, "carol"}, "first-pass\n"), 0);
  HostProcess host(base, {"--host-name", "test"});
  ASSERT_TRUE(host.started()) << host.stderr_text();
  std::vector<int> hashing;
  for (int wait = 0; wait < 500 && (hashing = children_named(host.pid(), "halvern-hash")).empty(); ++wait)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(hashing.size(), 1u);
  EXPECT_EQ(login("carol", "first-pass", "second-pass"), "200 OK, 'carol' logged in.\r\n200 OK, password changed.\r\n");

  ASSERT_EQ(kill(hashing[0], SIGKILL), 0);
  EXPECT_EQ(login("carol", "second-pass", "third-pass"), "200 OK, 'carol' logged in.\r\n200 OK, password changed.\r\n");
  EXPECT_EQ(login("carol", "second-pass"), "554 Incorrect username or password.\r\n");
  EXPECT_EQ(run_host_command({"check", "--base-dir", base, "carol"}, "third-pass\n"), 0);
  // Reaped, replaced by one new process, and said so (the host notices at
  // once, but reaps on its own time).
  std::vector<int> now;
  const auto replaced = [&] {
    now = children_named(host.pid(), "halvern-hash");
    return now.size() == 1 && now[0] != hashing[0];
  };
  for (int wait = 0; wait < 1000 && !replaced(); ++wait) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(now.size(), 1u) << "a zombie or a second process";
  EXPECT_NE(now[0], hashing[0]);
  std::string said;
  for (int wait = 0; wait < 1000 && (said = host.stderr_text()).find("hashing process has ended") == std::string::npos; ++wait)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_NE(said.find("hashing process has ended; hashing in a new one"), std::string::npos) << said;
  EXPECT_EQ(login("carol", "third-pass"), "200 OK, 'carol' logged in.\r\n");
}

}  // namespace
