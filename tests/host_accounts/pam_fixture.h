// System accounts for the pam: tests, made inside a private mount
// namespace over a copy of /etc (passwd, shadow, group and the PAM
// configuration), so that the machine's own accounts are never touched.
#pragma once

#include <string>

namespace halvern_test {

// The test's PAM service: pam_unix as a distribution sets it up, with its
// failure delay and its obscure checks of new passwords.
inline constexpr char pam_test_service[] = "halvern-test";
// The same with pam_access refusing every login from 192.0.2.7, which
// shows the PAM_RHOST the helper sets.
inline constexpr char pam_test_rhost_service[] = "halvern-test-rhost";
inline constexpr char pam_test_refused_address[] = "192.0.2.7";
// A stack whose authentication first sleeps for pam_test_slow_seconds (a
// module that hangs, or a stopped process).
inline constexpr char pam_test_slow_service[] = "halvern-test-slow";
inline constexpr int pam_test_slow_seconds = 5;

// A child's exit status for "cannot be tested here".
inline constexpr int pam_child_skipped = 77;

// In the calling, freshly forked process: /etc becomes a private copy of
// itself (under dir) with the test's PAM services.
bool pam_private_etc(const std::string &dir);

// A system account without home, with the given uid (or the next free
// one when uid < 0).
bool pam_add_user(const std::string &name, long uid = -1);

// Sets the password of an existing system account (root's too) in the
// private copy, as the administrator would.
bool pam_set_system_password(const std::string &name, const std::string &password);

}  // namespace halvern_test
