// The passwd and check commands, run through the built halvern-host.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/accounts/accounts.h"
#include "support/host_process.h"
#include "support/temp_dir.h"

namespace {

using halvern_test::read_file;
using halvern_test::run_host_command;
using halvern_test::TempDir;

// Sets the password through the command but confirms it with accounts_check on the same base
// directory, so a fault shared by the passwd and check commands could not hide here.
TEST(AccountCommands, PasswdSetsAndCheckTellsRightFromWrong) {
  TempDir dir;
  const std::string base = dir.path();
  EXPECT_EQ(run_host_command({"passwd", "--base-dir", base, "alice"}, "s3cret word\n"), 0);
  EXPECT_EQ(accounts_check(base.c_str(), "alice", "s3cret word"), 1);
  EXPECT_EQ(read_file(dir.file("accounts")).find("s3cret"), std::string::npos);

  // Status 0 means the password is right, 1 that it is not. One line ending, "\n" or "\r\n", is
  // not part of the password and may be absent, but a trailing space counts: "s3cret word \n"
  // gives 1.
  struct {
    const char *name;
    std::string input;
    int status;
  } const checks[] = {
      {"alice", "s3cret word\n", 0},   {"alice", "s3cret word\r\n", 0}, {"alice", "s3cret word", 0},
      {"alice", "s3cret word \n", 1},  {"alice", "wrong\n", 1},         {"alice", "", 1},
      {"alice", "\n", 1},              {"Alice", "s3cret word\n", 1},  {"nobody", "s3cret word\n", 1},
      {"alice", std::string(5000, 'x') + "\n", 1},
  };
  // The input is cut to 20 characters in the message so that the 5000-character row stays
  // readable.
  for (const auto &c : checks)
    EXPECT_EQ(run_host_command({"check", "--base-dir", base, c.name}, c.input), c.status)
        << c.name << " / " << c.input.substr(0, 20);

  // passwd on an existing account replaces its password; the second line of
  // input is not read.
  EXPECT_EQ(run_host_command({"passwd", "--base-dir", base, "alice"}, "other-pw\r\nignored\n"), 0);
  // Set with "\r\n" and checked with "\n": this gives 0 only if passwd dropped the carriage return
  // as well.
  EXPECT_EQ(run_host_command({"check", "--base-dir", base, "alice"}, "other-pw\n"), 0);
  EXPECT_EQ(run_host_command({"check", "--base-dir", base, "alice"}, "s3cret word\n"), 1);
}

TEST(AccountCommands, RefusalsAndUsageErrors) {
  TempDir dir;
  const std::string base = dir.path();
  // Status 1 is a well-formed command that is refused, 2 a command line that is itself wrong, such
  // as a missing name, a repeated --base-dir or an unknown option.
  struct {
    std::vector<std::string> args;
    std::string input;
    int status;
  } const cases[] = {
      {{"passwd", "--base-dir", base, "alice"}, "", 1},            // no password line
      {{"passwd", "--base-dir", base, "alice"}, "\n", 1},          // empty password
      {{"passwd", "--base-dir", base, "a:b"}, "pw-long-1\n", 1},          // never an account name
      {{"passwd", "--base-dir", base + "/missing", "alice"}, "pw-long-1\n", 1},
      {{"passwd", "--base-dir", base}, "pw-long-1\n", 2},
      {{"passwd", "alice"}, "pw-long-1\n", 2},
      {{"passwd", "--base-dir"}, "pw-long-1\n", 2},
      {{"passwd", "--base-dir", base, "alice", "bob"}, "pw-long-1\n", 2},
      {{"passwd", "--base-dir", base, "--base-dir", base, "alice"}, "pw-long-1\n", 2},
      {{"passwd", "--verbose", "--base-dir", base, "alice"}, "pw-long-1\n", 2},
      {{"check", "--base-dir", base}, "pw-long-1\n", 2},
      {{"check", "alice"}, "pw-long-1\n", 2},
  };
  for (const auto &c : cases) {
    std::string joined;
    for (const auto &a : c.args) joined += a + " ";
    EXPECT_EQ(run_host_command(c.args, c.input), c.status) << joined;
  }
  // Checked once after the loop, as the cases share this base directory: an account stored by any
  // of them would show here.
  EXPECT_EQ(read_file(dir.file("accounts")), "");
}

}  // namespace
