// Why an account operation was refused, or could not be done, in words an
// operator can act on: set by the back end on the thread that runs the
// operation, carried back to the calling thread by the account front
// (accounts.h), and logged there with the account and the client's
// address. A reason names files, errno texts, the database's or PAM's
// message; it never holds a password or a hash.
#pragma once

#include <string>

enum class account_refusal {
  none,             // no reason given (the operation succeeded, or said nothing)
  wrong_password,   // the password given is not the account's
  unknown_account,  // no account of that name
  locked,           // the account exists but takes no password ("*", "!", empty)
  weak_password,    // the new password breaks the password policy (password_policy.h)
  fault,            // the back end failed: a file, the database, PAM
};

struct account_reason {
  account_refusal kind = account_refusal::none;
  std::string text;  // for the log; empty: the kind's own words
};

// The calling thread's reason: the one its last account operation gave.
const account_reason &account_reason_current();

// Sets the calling thread's reason (the text formatted like printf).
void account_reason_set(account_refusal kind, const char *format, ...) __attribute__((format(printf, 2, 3)));
// Sets a fault: "cannot WHAT PATH: strerror(error)".
void account_reason_set_errno(const char *what, const std::string &path, int error);
// Sets the kind alone, with its own words, unless a reason is already set:
// a back end's more precise reason wins over the front's general one.
void account_reason_default(account_refusal kind);
// Makes reason the calling thread's (the front, carrying a worker's back).
void account_reason_put(const account_reason &reason);
void account_reason_clear();

// The words for a reason: its text, or the kind's own ("wrong password",
// "unknown name", "account locked", "the new password breaks the password
// policy", "the back end failed").
std::string account_reason_words(const account_reason &reason);
