// The rules a new password must keep on the back ends that store hashes
// (the account file, a passwd-file, PostgreSQL); PAM keeps its own policy
// in its modules. Judged before any hashing or back-end work, so that a
// refused password costs nothing and is never handed on.
//
// Fixed rules: no control character (a byte below 0x20, or 0x7f), no blank
// at the start or the end (a client or a mail program that trims would then
// never match what was stored), and not the current password when it is
// known. Configured: the length, counted in characters (a UTF-8 character
// of several bytes counts once).
#pragma once

#include <cstddef>

struct password_policy {
  int min_length = 8;
  int max_length = 128;
};

// The policy in force for the whole process (password_policy{} until set).
password_policy password_policy_current();
void password_policy_set(const password_policy &policy);

// The characters of text, counted as UTF-8: every byte that does not
// continue a character starts one.
size_t password_policy_length(const char *text);

// Whether new_password keeps policy; current_password is the account's
// current one, or null where it is not known (setting a password). False
// with the calling thread's reason (account_reason.h) saying which rule it
// breaks, in words that never hold either password.
bool password_policy_allows(const password_policy &policy, const char *new_password, const char *current_password);
