/*
 * Judges a proposed password rule by rule, stopping at the first one broken and recording its
 * reason. The process-wide limits sit in two atomics, but the check reads only the policy passed
 * in, so callers fetch the current one first.
 */
#include "host/accounts/password_policy.h"

#include <atomic>
#include <cstring>
#include <string>

#include "host/accounts/account_reason.h"

namespace {

std::atomic<int> min_length{password_policy{}.min_length};
std::atomic<int> max_length{password_policy{}.max_length};

// Takes an unsigned char because UTF-8 bytes from 0x80 up could be negative as plain char and pass
// for control bytes.
bool control_byte(unsigned char c) { return c < 0x20 || c == 0x7f; }

bool refuse(const std::string &why) {
  account_reason_set(account_refusal::weak_password, "%s", why.c_str());
  return false;
}

}  // namespace

password_policy password_policy_current() { return {min_length.load(), max_length.load()}; }

void password_policy_set(const password_policy &policy) {
  min_length.store(policy.min_length);
  max_length.store(policy.max_length);
}

size_t password_policy_length(const char *text) {
  size_t count = 0;
  // Continuation bytes look like 10xxxxxx: "é" is 0xc3 0xa9, and only 0xc3 is counted.
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; ++p)
    if ((*p & 0xc0) != 0x80) ++count;
  return count;
}

bool password_policy_allows(const password_policy &policy, const char *new_password, const char *current_password) {
  // Must come first: with zero bytes, the index bytes - 1 below would wrap around.
  if (!new_password || !new_password[0]) return refuse("the new password is empty");
  const size_t bytes = std::strlen(new_password);
  for (size_t i = 0; i < bytes; ++i)
    if (control_byte(static_cast<unsigned char>(new_password[i])))
      return refuse("the new password holds a control character");
  if (new_password[0] == ' ' || new_password[bytes - 1] == ' ')
    return refuse("the new password starts or ends with a blank");
  const size_t length = password_policy_length(new_password);
  if (length < static_cast<size_t>(policy.min_length))
    return refuse("the new password is shorter than " + std::to_string(policy.min_length) + " characters");
  if (length > static_cast<size_t>(policy.max_length))
    return refuse("the new password is longer than " + std::to_string(policy.max_length) + " characters");
  // Compares exact bytes, so a change of case alone passes.
  if (current_password && std::strcmp(new_password, current_password) == 0)
    return refuse("the new password is the current one");
  return true;
}
