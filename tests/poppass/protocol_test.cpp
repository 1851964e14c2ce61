// PopPass dialogues against a real host over real TCP, byte for byte.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "poppass_fixture.h"

namespace poppass_test {
namespace {

constexpr const char alice_in[] = "200 OK, 'alice' logged in.\r\n";

// One scripted dialogue: each step sends a line and expects one reply line.
struct step {
  const char *send;
  const char *expect;
};

struct dialogue {
  const char *name;
  std::vector<step> steps;
  bool ends_with_close;
};

const std::vector<dialogue> dialogues = {
    {"mixed case command words",
     {{"uSeR alice\r\n", user_ok}, {"PaSs secret-pw\r\n", alice_in}, {"quit\r\n", goodbye}},
     true},
    {"TAB after the command word is no command", {{"USER\talice\r\n", bad_command}, {"QUIT\r\n", goodbye}}, true},
    {"unknown and empty command words",
     {{"XYZZY\r\n", bad_command}, {"\r\n", bad_command}, {" USER alice\r\n", bad_command}, {"QUIT\r\n", goodbye}},
     true},
    {"USER without argument is accepted", {{"USER\r\n", user_ok}, {"QUIT\r\n", goodbye}}, true},
    {"PASS and NEWPASS before USER",
     {{"PASS secret-pw\r\n", not_authenticated}, {"NEWPASS x\r\n", not_authenticated}, {"USER alice\r\n", user_ok},
      {"PASS secret-pw\r\n", alice_in}, {"QUIT\r\n", goodbye}},
     true},
    {"USER after a login drops it",
     {{"USER alice\r\n", user_ok}, {"PASS secret-pw\r\n", alice_in}, {"USER alice\r\n", user_ok},
      {"NEWPASS other\r\n", only_pass}, {"NEWPASS other\r\n", not_authenticated}, {"QUIT\r\n", goodbye}},
     true},
    {"QUIT while awaiting PASS", {{"USER alice\r\n", user_ok}, {"QUIT\r\n", goodbye}}, true},
    {"QUIT after the greeting", {{"QUIT\r\n", goodbye}}, true},
    {"lines ending in a bare LF",
     {{"USER alice\n", user_ok}, {"PASS secret-pw\n", alice_in}, {"QUIT\n", goodbye}},
     true},
    {"trailing blanks stay part of the argument",
     {{"USER alice\r\n", user_ok}, {"PASS secret-pw \r\n", refused}, {"QUIT\r\n", goodbye}},
     true},
};

class Protocol : public PopPassService {};

TEST_F(Protocol, ScriptedDialogues) {
  start();
  for (const dialogue &d : dialogues) {
    SCOPED_TRACE(d.name);
    auto client = connect();
    for (const step &s : d.steps) exchange(*client, s.send, s.expect);
    if (d.ends_with_close) {
      EXPECT_TRUE(client->closed_by_peer());
    }
  }
}

TEST_F(Protocol, HelpThenLogin) {
  start();
  auto client = connect();
  ASSERT_TRUE(client->send("HELP\r\n"));
  const char *help[] = {
      "100-Halvern PopPass Server v4.80\r\n",
      "100-This server recognizes the following commands:\r\n",
      "100-   USER     Enter your user (login) name\r\n",
      "100-   PASS     Enter the password matching your username\r\n",
      "100-   NEWPASS  Change your password on this system.\r\n",
      "100-   QUIT     Logout and close the connection.\r\n",
      "100 You must login using USER/PASS before attempting NEWPASS.\r\n",
  };
  for (const char *line : help) expect_line(*client, line);
  exchange(*client, "USER alice\r\n", user_ok);
  exchange(*client, "PASS secret-pw\r\n", alice_in);
  exchange(*client, "QUIT\r\n", goodbye);
}

TEST_F(Protocol, ArgumentOf128IsTakenAnd129EndsTheConnection) {
  start();
  auto client = connect();
  exchange(*client, "USER " + std::string(128, 'u') + "\r\n", user_ok);
  ASSERT_TRUE(client->send("USER " + std::string(129, 'u') + "\r\n"));
  expect_line(*client, lamer);
  EXPECT_TRUE(client->closed_by_peer());
}

TEST_F(Protocol, ALineHoldingANulByteIsNoCommandAndChangesNothing) {
  start();
  auto client = connect();
  // Cut at the NUL, this would log in as alice.
  exchange(*client, std::string("USER alice\0zzz\r\n", 16), bad_command);
  exchange(*client, "PASS secret-pw\r\n", not_authenticated);
  exchange(*client, "USER alice\r\n", user_ok);
  exchange(*client, "PASS secret-pw\r\n", alice_in);
  // Cut at the NUL, this would set "nul".
  exchange(*client, std::string("NEWPASS nul\0after\r\n", 20), bad_command);
  exchange(*client, std::string("\0\r\n", 3), bad_command);
  exchange(*client, "QUIT\r\n", goodbye);
  EXPECT_TRUE(password_is("alice", "secret-pw"));
  EXPECT_FALSE(password_is("alice", "nul"));
}

TEST_F(Protocol, APasswordOf128CharactersCanBeChangedAgain) {
  start();
  const std::string longest(128, 'p');
  {
    auto client = connect();
    exchange(*client, "USER alice\r\n", user_ok);
    exchange(*client, "PASS secret-pw\r\n", alice_in);
    exchange(*client, "NEWPASS " + longest + "\r\n", changed);
  }
  // The login keeps all 128 characters as the current password, which the
  // host checks again for the change.
  auto client = connect();
  exchange(*client, "USER alice\r\n", user_ok);
  exchange(*client, "PASS " + longest + "\r\n", alice_in);
  exchange(*client, "NEWPASS shorter-pw\r\n", changed);
  exchange(*client, "QUIT\r\n", goodbye);
  EXPECT_TRUE(password_is("alice", "shorter-pw"));
}

TEST_F(Protocol, FourRefusedLoginsEndTheConnection) {
  start();
  auto client = connect();
  // PASS before USER is refused without counting as a failure.
  exchange(*client, "PASS secret-pw\r\n", not_authenticated);
  exchange(*client, "PASS secret-pw\r\n", not_authenticated);
  using clock = std::chrono::steady_clock;
  for (int attempt = 0; attempt < 4; ++attempt) {
    exchange(*client, "USER alice\r\n", user_ok);
    // The one-second pause comes before the refusal, so that a client that
    // reconnects as soon as it is refused is slowed too.
    auto sent_at = clock::now();
    exchange(*client, "PASS wrong\r\n", refused);
    EXPECT_GE(std::chrono::duration<double>(clock::now() - sent_at).count(), 0.9) << attempt;
  }
  // A line sent now is never read: the fourth refusal ends the session.
  ASSERT_TRUE(client->send("USER alice\r\n"));
  expect_line(*client, too_many, 5000);
  EXPECT_TRUE(client->closed_by_peer());
  EXPECT_EQ(client->read_all(100), "");
  EXPECT_TRUE(password_is("alice", "secret-pw"));
}

// Only an accepted PASS resets the failure count: three refusals, a
// login, then three refusals more leave the session serving, where a
// count kept across the login would have ended it at the fourth. (The
// address is trusted and each later refusal names another account, so
// that the guessing schedule delays none of them.)
TEST_F(Protocol, AnAcceptedPassResetsTheFailureCount) {
  start({{"alice", "secret-pw"}}, "[HALVERNW]\nTRUSTED_ADDRESSES: 127.0.0.1\n");
  auto client = connect();
  auto refuse = [&](const std::string &user) {
    exchange(*client, "USER " + user + "\r\n", user_ok);
    exchange(*client, "PASS wrong\r\n", refused);
  };
  for (int attempt = 0; attempt < 3; ++attempt) refuse("alice");
  exchange(*client, "USER alice\r\n", user_ok);
  exchange(*client, "PASS secret-pw\r\n", alice_in);
  for (const char *user : {"bob", "carol", "dave"}) refuse(user);
  exchange(*client, "USER alice\r\n", user_ok);
  exchange(*client, "QUIT\r\n", goodbye);
}

TEST_F(Protocol, PasswordChangeIsOnDiskAndTheSecondNewpassUsesTheLoginPassword) {
  start();
  auto client = connect();
  exchange(*client, "USER alice\r\n", user_ok);
  exchange(*client, "PASS secret-pw\r\n", alice_in);
  exchange(*client, "NEWPASS first-new\r\n", changed);
  EXPECT_TRUE(password_is("alice", "first-new"));
  // The host is handed the password of the login, which is no longer right.
  exchange(*client, "NEWPASS second-new\r\n", change_refused);
  exchange(*client, "QUIT\r\n", goodbye);
  EXPECT_TRUE(password_is("alice", "first-new"));
  EXPECT_FALSE(password_is("alice", "second-new"));
}

TEST_F(Protocol, ClientThatClosesRightAfterTheChangeReply) {
  start();
  auto client = connect();
  ASSERT_TRUE(client->send("USER alice\r\nPASS secret-pw\r\nNEWPASS brand-new\r\n"));
  expect_line(*client, user_ok);
  expect_line(*client, alice_in);
  expect_line(*client, changed);
  client->close();
  // The reply is sent only after the change is committed.
  EXPECT_TRUE(password_is("alice", "brand-new"));
}

TEST_F(Protocol, PassWhileLoggedInIsAnswered) {
  start();
  auto client = connect();
  exchange(*client, "USER alice\r\n", user_ok);
  exchange(*client, "PASS secret-pw\r\n", alice_in);
  exchange(*client, "PASS secret-pw\r\n", "503 Already logged in.\r\n");
  exchange(*client, "NEWPASS after-pass\r\n", changed);
  exchange(*client, "QUIT\r\n", goodbye);
}

TEST_F(Protocol, UserNamesAreCaseSensitiveAtTheHost) {
  start();
  auto client = connect();
  exchange(*client, "USER Alice\r\n", user_ok);
  exchange(*client, "PASS secret-pw\r\n", refused);
  exchange(*client, "QUIT\r\n", goodbye);
}

}  // namespace
}  // namespace poppass_test
