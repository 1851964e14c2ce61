// Process end and identities.
#include <cstdio>
#include <sys/syscall.h>
#include <unistd.h>

#include "win32.h"

WIN32_API void WINAPI ExitProcess(UINT exit_code) {
  std::fflush(nullptr);
  // _exit, not exit: static destructors must not run while other threads
  // still use the objects they destroy. Linux hands only the low 8 bits of
  // the code to the parent (983226 = 0xF00BA arrives as 0xBA = 186).
  _exit(static_cast<int>(exit_code));
}

WIN32_API DWORD WINAPI GetCurrentThreadId(void) { return static_cast<DWORD>(syscall(SYS_gettid)); }

WIN32_API DWORD WINAPI GetCurrentProcessId(void) { return static_cast<DWORD>(getpid()); }
