// The account commands and the PopPass service on the same directory at
// the same time: what one side writes, the other sees at once.
#include <gtest/gtest.h>

#include <string>

#include "support/host_process.h"
#include "support/tcp_client.h"
#include "support/temp_dir.h"

namespace {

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
  ASSERT_EQ(run_host_command({"passwd", "--base-dir", base, "alice"}, "first\n"), 0);
  HostProcess host(base, {"--host-name", "test"});
  ASSERT_TRUE(host.started()) << host.stderr_text();

  // An account created while the host serves can log in at once.
  ASSERT_EQ(run_host_command({"passwd", "--base-dir", base, "bob"}, "bobs\n"), 0);
  EXPECT_EQ(login("bob", "bobs", "changed"), "200 OK, 'bob' logged in.\r\n200 OK, password changed.\r\n");
  // The session's change is what the check command sees.
  EXPECT_EQ(run_host_command({"check", "--base-dir", base, "bob"}, "changed\n"), 0);
  EXPECT_EQ(run_host_command({"check", "--base-dir", base, "bob"}, "bobs\n"), 1);

  // A password set by the command replaces the old one for the service.
  ASSERT_EQ(run_host_command({"passwd", "--base-dir", base, "alice"}, "second\n"), 0);
  EXPECT_EQ(login("alice", "second"), "200 OK, 'alice' logged in.\r\n");
  EXPECT_EQ(login("alice", "first"), "554 Incorrect username or password.\r\n");
  EXPECT_EQ(login("Alice", "second"), "554 Incorrect username or password.\r\n");
}

}  // namespace
