// The session pauses a second after every refused login (and the network
// routines pause between retries). Under a fuzzer that would make most
// inputs cost seconds, so this executable's own Sleep, which the module
// code linked into it binds to, only yields. Nothing in the targets depends
// on time passing.
#include <sched.h>

#include "win32.h"

WIN32_API void WINAPI Sleep(DWORD) { sched_yield(); }
