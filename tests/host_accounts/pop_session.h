// A PopPass client session for the back-end tests: log in on port 106 and
// change the password, every step bounded in time.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "support/tcp_client.h"

namespace halvern_test {

struct pop_session {
  std::unique_ptr<TcpClient> client;
  std::string login_reply;  // the answer to PASS, "" when none came
  // From sending PASS to its answer: the part that the host's deadline for
  // an account request bounds, whatever connecting cost on a busy machine.
  std::chrono::milliseconds login_took{};
};

// Connects (from source, another loopback address, when given), sends USER
// and PASS; the session stays open.
pop_session pop_log_in(const std::string &user, const std::string &password, const std::string &source = "");

// NEWPASS on a logged-in session; its reply, or "".
std::string pop_new_password(pop_session &s, const std::string &password);

}  // namespace halvern_test
