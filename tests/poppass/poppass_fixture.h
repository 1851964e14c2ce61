// A running `halvern-host serve` on a temporary base directory, in the
// test's own network namespace, with accounts made by `halvern-host passwd`.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/host_process.h"
#include "support/tcp_client.h"
#include "support/temp_dir.h"

namespace poppass_test {

constexpr const char host_name[] = "mail.test";
constexpr const char greeting[] = "200 mail.test HalvernW PopPass server ready.\r\n";

// The replies the tests expect, written out here once, independently of
// the server's own table.
constexpr const char user_ok[] = "300 Send current password using PASS command:\r\n";
constexpr const char refused[] = "554 Incorrect username or password.\r\n";
constexpr const char changed[] = "200 OK, password changed.\r\n";
constexpr const char change_refused[] = "554 Error changing password.\r\n";
constexpr const char not_authenticated[] = "503 Not authenticated\r\n";
constexpr const char only_pass[] = "503 Only PASS is valid here.\r\n";
constexpr const char bad_command[] = "501 Bad command or syntax error.\r\n";
constexpr const char lamer[] = "501 Lamer break-in attempted detected: your IP has been reported.\r\n";
constexpr const char too_many[] = "554 Too many failures - terminating connection.\r\n";
constexpr const char goodbye[] = "200 Au revoir.\r\n";

inline std::string logged_in(const std::string &user) { return "200 OK, '" + user + "' logged in.\r\n"; }

// Sanitizer builds run several times slower; waits scale with them.
#ifdef HALVERN_SANITIZE
constexpr int slow_factor = 3;
#else
constexpr int slow_factor = 1;
#endif

class PopPassService : public ::testing::Test {
 protected:
  // Creates the accounts, writes HALVERN.INI (when given) and starts the host.
  void start(const std::vector<std::pair<std::string, std::string>> &accounts = {{"alice", "secret-pw"}},
             const std::string &ini = "");
  void TearDown() override;

  // A new client that has read (and checked) the greeting.
  std::unique_ptr<halvern_test::TcpClient> connect();
  // `halvern-host check`: true when the password is right.
  bool password_is(const std::string &user, const std::string &password);
  std::string account_file() { return halvern_test::read_file(base.file("accounts")); }
  std::string events() { return halvern_test::read_file(base.file("events.log")); }
  // `halvern-host ctl` output line.
  std::string ctl(const std::string &request);
  // Polls `ctl status` (bounded) until it answers want; the last answer.
  std::string status_becomes(const std::string &want);
  // The panel line printed on SIGUSR1.
  std::string panel_line();

  halvern_test::TempDir base;
  std::unique_ptr<halvern_test::HostProcess> host;
};

// Sends text and checks that the next line is exactly expected.
void exchange(halvern_test::TcpClient &client, const std::string &text, const std::string &expected);
// Reads one line and checks it.
void expect_line(halvern_test::TcpClient &client, const std::string &expected, int wait_ms = 5000);

}  // namespace poppass_test
