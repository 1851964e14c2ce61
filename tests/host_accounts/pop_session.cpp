/*
 * Speaks the client's side of a PopPass login and password change, one command and one reply line
 * at a time, over the connection kept in the session.
 */
#include "host_accounts/pop_session.h"

namespace halvern_test {

pop_session pop_log_in(const std::string &user, const std::string &password, const std::string &source) {
  pop_session s;
  s.client = std::make_unique<TcpClient>(106, 10000, source);
  // Without a connection, login_reply stays empty and login_took zero, but client is set, so
  // pop_new_password can still test it.
  if (!s.client->connected()) return s;
  // The greeting is read first, or it would be taken for the answer to USER.
  s.client->read_line(20000);
  s.client->send("USER " + user + "\r\n");
  s.client->read_line(20000);
  const auto sent = std::chrono::steady_clock::now();
  s.client->send("PASS " + password + "\r\n");
  s.login_reply = s.client->read_line(20000);
  s.login_took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent);
  return s;
}

std::string pop_new_password(pop_session &s, const std::string &password) {
  if (!s.client->connected()) return "";
  s.client->send("NEWPASS " + password + "\r\n");
  return s.client->read_line(20000);
}

}  // namespace halvern_test
