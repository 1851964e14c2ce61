// Small helpers of the kernel conformance tests.
#pragma once

#include <string>

#include "support/temp_dir.h"
#include "win32.h"

namespace ktest {

constexpr DWORD sentinel = 0xdeadbeef;

// Linux and Windows paths of a test library in bin/testlibs.
inline std::string testlib_dir() { return halvern_test::bin_dir() + "/testlibs"; }
inline std::string windows_form(const std::string &host_path) {
  std::string out = host_path[0] == '/' ? "C:" : "";
  for (char c : host_path) out += c == '/' ? '\\' : c;
  return out;
}
inline std::string testlib(const std::string &name) { return windows_form(testlib_dir() + "/" + name); }

inline std::string entry_log() {
  char buffer[256] = "";
  DWORD n = GetEnvironmentVariableA("KTEST_ENTRY_LOG", buffer, sizeof buffer);
  return n < sizeof buffer ? std::string(buffer, n) : std::string();
}
inline void clear_entry_log() { SetEnvironmentVariableA("KTEST_ENTRY_LOG", nullptr); }

}  // namespace ktest
