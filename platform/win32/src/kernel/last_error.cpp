// The per-thread last-error value of the kernel.
#include "win32.h"

namespace {
thread_local DWORD last_error_value = 0;
}

WIN32_API DWORD WINAPI GetLastError(void) { return last_error_value; }

WIN32_API void WINAPI SetLastError(DWORD code) { last_error_value = code; }
