/*
 * Keeps one reason per thread: setting or putting overwrites it, while the default fills it only
 * when its kind is none, so a caller must clear it first or an earlier reason survives.
 */
#include "host/accounts/account_reason.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {
thread_local account_reason current;
}  // namespace

const account_reason &account_reason_current() { return current; }

void account_reason_set(account_refusal kind, const char *format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  // Cuts a longer text to 511 bytes; formatting ends before current changes, so an argument may
  // point into the current text.
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  current.kind = kind;
  current.text = text;
}

void account_reason_set_errno(const char *what, const std::string &path, int error) {
  account_reason_set(account_refusal::fault, "cannot %s %s: %s", what, path.c_str(), std::strerror(error));
}

void account_reason_default(account_refusal kind) {
  if (current.kind == account_refusal::none) current = {kind, {}};
}

void account_reason_put(const account_reason &reason) { current = reason; }

void account_reason_clear() { current = {}; }

// A text wins over the kind; none without a text reads "refused".
std::string account_reason_words(const account_reason &reason) {
  if (!reason.text.empty()) return reason.text;
  switch (reason.kind) {
    case account_refusal::wrong_password:
      return "wrong password";
    case account_refusal::unknown_account:
      return "unknown name";
    case account_refusal::locked:
      return "account locked";
    case account_refusal::weak_password:
      return "the new password breaks the password policy";
    case account_refusal::fault:
      return "the back end failed";
    case account_refusal::none:
      break;
  }
  return "refused";
}
