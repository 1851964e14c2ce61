/*
 * Runs a real host process on a temporary base directory and talks to it over TCP and through host
 * subcommands. A test calls start first, since the other helpers need its accounts or its process.
 * Dialogue helpers report mismatches as test failures, while the command helpers return results
 * for the test to judge.
 */
#include "poppass_fixture.h"

#include <signal.h>
#include <unistd.h>

namespace poppass_test {

void PopPassService::start(const std::vector<std::pair<std::string, std::string>> &accounts, const std::string &ini) {
  for (const auto &[user, password] : accounts) {
    ASSERT_EQ(halvern_test::run_host_command({"passwd", "--base-dir", base.path(), user}, password + "\n"), 0);
  }
  if (!ini.empty()) {
    ASSERT_TRUE(halvern_test::write_file(base.file("HALVERN.INI"), ini));
  }
  host = std::make_unique<halvern_test::HostProcess>(base.path(), std::vector<std::string>{"--host-name", host_name});
  ASSERT_TRUE(host->started()) << host->stderr_text();
}

void PopPassService::TearDown() {
  // Null when start was never called or an assertion ended it before the launch.
  if (!host) return;
  host->signal(SIGTERM);
  EXPECT_EQ(host->wait_exit(), 0) << host->stderr_text();
}

std::unique_ptr<halvern_test::TcpClient> PopPassService::connect() {
  auto client = std::make_unique<halvern_test::TcpClient>();
  EXPECT_TRUE(client->connected());
  expect_line(*client, greeting);
  return client;
}

bool PopPassService::password_is(const std::string &user, const std::string &password) {
  // Any nonzero exit counts as false, not just a wrong password.
  return halvern_test::run_host_command({"check", "--base-dir", base.path(), user}, password + "\n") == 0;
}

std::string PopPassService::ctl(const std::string &request) {
  std::string output;
  halvern_test::run_host_command({"ctl", "--base-dir", base.path(), request}, "", &output);
  if (!output.empty() && output.back() == '\n') output.pop_back();
  return output;
}

std::string PopPassService::status_becomes(const std::string &want) {
  std::string status;
  // The bound is tested before the assignment, so status keeps the last answer; 250 pauses of 20
  // ms make at least 5 s.
  for (int i = 0; i < 250 && (status = ctl("status")) != want; ++i) usleep(20 * 1000);
  return status;
}

std::string PopPassService::panel_line() {
  host->signal(SIGUSR1);
  return host->wait_stdout_line("Total conns:");
}

void expect_line(halvern_test::TcpClient &client, const std::string &expected, int wait_ms) {
  // Callers pass unscaled waits: 5000 becomes 15000 ms when slow_factor is 3.
  EXPECT_EQ(client.read_line(wait_ms * slow_factor), expected);
}

void exchange(halvern_test::TcpClient &client, const std::string &text, const std::string &expected) {
  ASSERT_TRUE(client.send(text));
  expect_line(client, expected);
}

}  // namespace poppass_test
