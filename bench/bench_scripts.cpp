/*
 * Builds the sessions the load generator plays as lists of steps, each pairing a line to send with
 * the reply expected; the login and change scripts share one login prefix, and every script ends
 * with QUIT.
 */
#include "bench_scripts.h"

namespace {
const script_step quit_step{"QUIT\r\n", "200 Au revoir.\r\n"};

std::vector<script_step> login_steps(const std::string &host_name, const std::string &user,
                                     const std::string &password) {
  // The first step sends nothing, because the server speaks first.
  return {{"", greeting_line(host_name)},
          {"USER " + user + "\r\n", "300 Send current password using PASS command:\r\n"},
          {"PASS " + password + "\r\n", "200 OK, '" + user + "' logged in.\r\n"}};
}
}  // namespace

// The idle-connection measurement is given this line too, so a new wording reaches both.
std::string greeting_line(const std::string &host_name) {
  return "200 " + host_name + " HalvernW PopPass server ready.\r\n";
}

std::vector<script_step> greeting_quit_script(const std::string &host_name) {
  return {{"", greeting_line(host_name)}, quit_step};
}

std::vector<script_step> login_quit_script(const std::string &host_name, const std::string &user,
                                           const std::string &password) {
  auto steps = login_steps(host_name, user, password);
  steps.push_back(quit_step);
  return steps;
}

std::vector<script_step> change_script(const std::string &host_name, const std::string &user,
                                       const std::string &password, const std::string &new_password) {
  auto steps = login_steps(host_name, user, password);
  // Once this succeeds, the account's next script must log in with new_password.
  steps.push_back({"NEWPASS " + new_password + "\r\n", "200 OK, password changed.\r\n"});
  steps.push_back(quit_step);
  return steps;
}
