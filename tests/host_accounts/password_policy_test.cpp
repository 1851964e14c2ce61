// The password policy judged alone: which rule a new password breaks, in
// the words the log shows, with lengths counted in characters.
#include <gtest/gtest.h>

#include <string>

#include "host/accounts/account_reason.h"
#include "host/accounts/password_policy.h"

namespace {

// Each row is judged by one call, and two results must agree: the returned bool and the reason
// that the call leaves behind for the log.
TEST(PasswordPolicy, EachRuleRefusesWithItsReasonAndGoodPasswordsPass) {
  // Seven of these take 14 bytes and eight take 16, so a minimum of 8 counted in bytes would
  // wrongly let the seven through; only a count of characters tells the two rows apart.
  const std::string e_acute = "\xC3\xA9";  // one character, two bytes
  std::string seven_accents, eight_accents;
  for (int i = 0; i < 7; ++i) seven_accents += e_acute;
  eight_accents = seven_accents + e_acute;
  struct {
    const char *what;
    // Minimum, then maximum, so {4, 128} allows 4 to 128 characters; {} takes the defaults, which
    // the rows pin at 8 and 128.
    password_policy policy;
    // Passed on as a C string, so a row cannot test a password with a NUL inside: it would be
    // judged only up to that byte.
    std::string password;
    const char *current;  // null: not known
    // Also decides the expected result, so a row cannot ask for a refusal without naming its text.
    const char *reason;   // null: allowed
  } const cases[] = {
      {"eight characters", {}, "abcdefgh", nullptr, nullptr},
      {"seven characters", {}, "abcdefg", nullptr, "the new password is shorter than 8 characters"},
      {"empty", {}, "", nullptr, "the new password is empty"},
      {"seven two-byte characters are seven", {}, seven_accents, nullptr,
       "the new password is shorter than 8 characters"},
      {"eight two-byte characters are eight", {}, eight_accents, nullptr, nullptr},
      {"8-bit bytes that are no UTF-8 count each", {}, std::string(8, '\xE9'), nullptr, nullptr},
      {"a blank inside", {}, "two words here", nullptr, nullptr},
      {"a leading blank", {}, " Lead-blank-9x", nullptr, "the new password starts or ends with a blank"},
      {"a trailing blank", {}, "Trail-blank-9x ", nullptr, "the new password starts or ends with a blank"},
      {"a TAB", {}, "Tab\tinside-9x", nullptr, "the new password holds a control character"},
      {"a byte 0x01", {}, "Ctl\x01inside-9x", nullptr, "the new password holds a control character"},
      {"a DEL", {}, "Del\x7finside-9x", nullptr, "the new password holds a control character"},
      {"the current one", {}, "Same-pw-9x", "Same-pw-9x", "the new password is the current one"},
      {"differs from the current one in case", {}, "same-pw-9x", "Same-pw-9x", nullptr},
      {"a shorter minimum", {4, 128}, "abcd", nullptr, nullptr},
      {"below a shorter minimum", {4, 128}, "abc", nullptr, "the new password is shorter than 4 characters"},
      {"the maximum", {1, 10}, "abcdefghij", nullptr, nullptr},
      {"over the maximum", {1, 10}, "abcdefghijk", nullptr, "the new password is longer than 10 characters"},
      {"128 characters", {}, std::string(128, 'x'), nullptr, nullptr},
      {"129 characters", {}, std::string(129, 'x'), nullptr, "the new password is longer than 128 characters"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // The reason outlives the call that set it; clearing it here keeps a refused row's text from
    // being read as the result of the next row.
    account_reason_clear();
    const bool allowed = password_policy_allows(c.policy, c.password.c_str(), c.current);
    EXPECT_EQ(allowed, c.reason == nullptr);
    const account_reason &reason = account_reason_current();
    if (c.reason) {
      // The kind is the same for every rule, even for an empty password or the current one, so
      // only the text shows which rule refused.
      EXPECT_EQ(reason.kind, account_refusal::weak_password);
      EXPECT_EQ(reason.text, c.reason);
    } else {
      // An allowed password must leave no reason behind; the text is printed to show which rule
      // spoke up.
      EXPECT_EQ(reason.kind, account_refusal::none) << reason.text;
    }
  }
}

}  // namespace
