// GetEnvironmentVariableA and SetEnvironmentVariableA with the Windows
// return rules.
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>

#include "tests/platform_kernel/kernel_test_util.h"

namespace {

using ktest::sentinel;

// Pins down the result, the last error and the buffer content of the environment calls for found,
// missing and badly named variables and for short buffers. The last error is set to a sentinel
// first, so a row that expects the sentinel shows that the call left it alone. Some checks go
// through std::getenv, which proves that the changes reach the process environment itself.
// Variables may stay set afterwards, but the tests use different names.
TEST(Environment, ReturnRules) {
  ASSERT_TRUE(SetEnvironmentVariableA("KTEST_VAR", "value"));
  struct query {
    const char *name;
    DWORD size;
    DWORD result;
    DWORD error;
    const char *text;  // what the buffer holds afterwards
  };
  const query cases[] = {
      {"KTEST_VAR", 64, 5, sentinel, "value"},
      {"ktest_var", 64, 5, sentinel, "value"},  // names ignore case
      {"KTEST_VAR", 6, 5, sentinel, "value"},   // exactly fits
      {"KTEST_VAR", 5, 6, sentinel, "xxxx"},    // no room for the terminator: size needed, nothing copied
      {"KTEST_VAR", 0, 6, sentinel, "xxxx"},
      {"KTEST_NONE", 64, 0, ERROR_ENVVAR_NOT_FOUND, "xxxx"},
      {"", 64, 0, ERROR_ENVVAR_NOT_FOUND, "xxxx"},
  };
  for (const query &c : cases) {
    SCOPED_TRACE(std::string(c.name) + " size " + std::to_string(c.size));
    char buffer[64] = "xxxx";
    SetLastError(sentinel);
    EXPECT_EQ(GetEnvironmentVariableA(c.name, buffer, c.size), c.result);
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_STREQ(buffer, c.text);
  }
}

TEST(Environment, EmptyValueRemovalAndBadNames) {
  char buffer[16] = "xxxx";
  ASSERT_TRUE(SetEnvironmentVariableA("KTEST_EMPTY", ""));
  SetLastError(sentinel);
  // An empty value and a missing variable both return 0; the last error tells them apart, so it
  // has to be reset to ERROR_SUCCESS here.
  EXPECT_EQ(GetEnvironmentVariableA("KTEST_EMPTY", buffer, sizeof buffer), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));  // set, but empty
  EXPECT_STREQ(buffer, "");

  ASSERT_TRUE(SetEnvironmentVariableA("KTEST_GONE", "x"));
  ASSERT_TRUE(SetEnvironmentVariableA("ktest_gone", nullptr));  // removal ignores case too
  SetLastError(sentinel);
  EXPECT_EQ(GetEnvironmentVariableA("KTEST_GONE", buffer, sizeof buffer), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ENVVAR_NOT_FOUND));
  EXPECT_EQ(std::getenv("KTEST_GONE"), nullptr);

  // The equals sign parts name from value in the environment, so a name cannot contain one.
  for (const char *bad : {"", "A=B"}) {
    SetLastError(sentinel);
    EXPECT_FALSE(SetEnvironmentVariableA(bad, "x"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
}

TEST(Environment, ChangingTheCaseKeepsOneVariable) {
  ASSERT_TRUE(SetEnvironmentVariableA("KTEST_Mixed", "one"));
  ASSERT_TRUE(SetEnvironmentVariableA("KTEST_MIXED", "two"));
  // The second call finds the existing variable in another case, keeps its first spelling and
  // replaces the value.
  EXPECT_STREQ(std::getenv("KTEST_Mixed"), "two");
  EXPECT_EQ(std::getenv("KTEST_MIXED"), nullptr);
}

}  // namespace
