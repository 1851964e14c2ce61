// The password policy where new passwords come in: over PopPass a refused
// NEWPASS gets 554, leaves the account file byte for byte as it was and
// logs its reason (never the password); a new password is taken exactly as
// sent after NEWPASS and one space, so a leading blank reaches the policy
// instead of being dropped; and the passwd command keeps the same lengths.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "host_accounts/pop_session.h"
#include "support/host_process.h"
#include "support/temp_dir.h"

namespace {

using halvern_test::HostProcess;
using halvern_test::pop_log_in;
using halvern_test::pop_new_password;
using halvern_test::read_file;
using halvern_test::run_host_command;
using halvern_test::TempDir;
using halvern_test::write_file;

const std::string changed = "200 OK, password changed.\r\n";
const std::string refused = "554 Error changing password.\r\n";

// The reply of one NEWPASS from 127.0.0.5 for user logged in with current.
std::string change_over_poppass(const std::string &user, const std::string &current, const std::string &next) {
  auto session = pop_log_in(user, current, "127.0.0.5");
  if (session.login_reply.rfind("200 ", 0) != 0) return "login refused: " + session.login_reply;
  return pop_new_password(session, next);
}

// Each case on the account file and on a passwd-file: the reply, the file
// untouched by a refusal, the refusal's line in the event log.
TEST(PasswordPolicyServing, RefusedNewPasswordsKeepTheStoredHashAndLogTheirReason) {
  const std::string current = "Current-pw-1";
  const struct {
    const char *what;
    std::string password;
    const char *reason;  // null: accepted
  } cases[] = {
      {"too short", "abc", "the new password is shorter than 8 characters"},
      {"a leading blank", " Lead-blank-9x", "the new password starts or ends with a blank"},
      {"a trailing blank", "Trail-blank-9x ", "the new password starts or ends with a blank"},
      {"a control byte", "Ctl\x01-byte-9x", "the new password holds a control character"},
      {"the current password", current, "the new password is the current one"},
      {"a good one", "Good-new-pw-9", nullptr},
  };
  for (const bool passwd_file : {false, true}) {
    SCOPED_TRACE(passwd_file ? "passwd-file" : "file");
    TempDir base, elsewhere;
    const std::string file = passwd_file ? elsewhere.file("users") : base.file("accounts");
    std::vector<std::string> accounts;
    if (passwd_file) accounts = {"--accounts", "passwd-file:" + file};
    std::vector<std::string> set = {"passwd", "--base-dir", base.path(), "alice"};
    set.insert(set.begin() + 1, accounts.begin(), accounts.end());
    ASSERT_EQ(run_host_command(set, current + "\n"), 0);
    HostProcess host(base.path(), accounts);
    ASSERT_TRUE(host.started()) << host.stderr_text();
    for (const auto &c : cases) {
      SCOPED_TRACE(c.what);
      const std::string before = read_file(file);
      ASSERT_FALSE(before.empty());
      const std::string reply = change_over_poppass("alice", current, c.password);
      const std::string events = read_file(base.file("events.log"));
      if (!c.reason) {
        EXPECT_EQ(reply, changed);
        EXPECT_NE(read_file(file), before);
        EXPECT_EQ(pop_log_in("alice", c.password, "127.0.0.5").login_reply.rfind("200 ", 0), 0u);
        continue;
      }
      EXPECT_EQ(reply, refused);
      EXPECT_EQ(read_file(file), before);
      EXPECT_NE(events.find(std::string("6000 20 refused change for 'alice' from 127.0.0.5: ") + c.reason + "\n"),
                std::string::npos)
          << events;
      EXPECT_EQ(events.find(c.password == current ? "Current-pw" : c.password), std::string::npos) << events;
    }
  }
}

// A configured minimum of 4 lets four characters through, not three.
TEST(PasswordPolicyServing, AConfiguredMinimumLengthIsTheOneInForce) {
  TempDir base;
  ASSERT_TRUE(write_file(base.file("HALVERN.INI"), "[HOST]\nPASSWORD_MIN_LENGTH: 4\n"));
  ASSERT_EQ(run_host_command({"passwd", "--base-dir", base.path(), "bob"}, "Current-pw-1\n"), 0);
  HostProcess host(base.path());
  ASSERT_TRUE(host.started()) << host.stderr_text();
  EXPECT_EQ(change_over_poppass("bob", "Current-pw-1", "abc"), refused);
  EXPECT_NE(read_file(base.file("events.log")).find("the new password is shorter than 4 characters"),
            std::string::npos);
  EXPECT_EQ(change_over_poppass("bob", "Current-pw-1", "abcd"), changed);
  EXPECT_EQ(pop_log_in("bob", "abcd", "127.0.0.5").login_reply.rfind("200 ", 0), 0u);
}

// The passwd command judges lengths and blanks as a session does (there is
// no current password to compare with), and refuses lengths that cannot
// both hold.
TEST(PasswordPolicyServing, ThePasswdCommandKeepsThePolicy) {
  const struct {
    const char *what;
    const char *config;  // HALVERN.INI, or null for none
    std::string password;
    int status;
    const char *said;  // part of standard error
  } cases[] = {
      {"too short", nullptr, "Tiny-7c", 1, "the new password is shorter than 8 characters"},
      {"a leading blank", nullptr, " Lead-blank-9x", 1, "the new password starts or ends with a blank"},
      {"long enough", nullptr, "Long-enough-1", 0, ""},
      {"the same again", nullptr, "Long-enough-1", 0, ""},
      {"a shorter minimum", "[HOST]\nPASSWORD_MIN_LENGTH: 4\n", "abcd", 0, ""},
      {"a longer maximum than minimum", "[HOST]\nPASSWORD_MIN_LENGTH: 10\nPASSWORD_MAX_LENGTH: 9\n", "Long-enough-1",
       2, "PASSWORD_MIN_LENGTH 10 is above PASSWORD_MAX_LENGTH 9"},
      {"out of range", "[HOST]\nPASSWORD_MIN_LENGTH: 0\n", "Long-enough-1", 2, "PASSWORD_MIN_LENGTH"},
  };
  TempDir base;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ::unlink(base.file("HALVERN.INI").c_str());
    if (c.config) {
      ASSERT_TRUE(write_file(base.file("HALVERN.INI"), c.config));
    }
    const std::string before = read_file(base.file("accounts"));
    std::string output, errors;
    EXPECT_EQ(run_host_command({"passwd", "--base-dir", base.path(), "carol"}, c.password + "\n", &output, &errors),
              c.status);
    EXPECT_NE(errors.find(c.said), std::string::npos) << errors;
    if (c.status != 0) {
      EXPECT_EQ(read_file(base.file("accounts")), before);
    }
    EXPECT_EQ(errors.find(c.password), std::string::npos) << errors;
  }
}

}  // namespace
