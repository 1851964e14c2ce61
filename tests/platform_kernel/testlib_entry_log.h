// The test libraries write each call of their entry routine into the
// environment variable KTEST_ENTRY_LOG of the process ("A" attach, "D"
// detach), which outlives the library itself.
#pragma once

#include <string>

#include "win32.h"

inline void testlib_log_entry(DWORD reason) {
  DWORD saved_error = GetLastError();  // the loader's caller checks it
  char buffer[256] = "";
  DWORD n = GetEnvironmentVariableA("KTEST_ENTRY_LOG", buffer, sizeof buffer);
  std::string log = n < sizeof buffer ? std::string(buffer, n) : std::string();
  log += reason == DLL_PROCESS_ATTACH ? "A" : reason == DLL_PROCESS_DETACH ? "D" : "T";
  SetEnvironmentVariableA("KTEST_ENTRY_LOG", log.c_str());
  SetLastError(saved_error);
}
