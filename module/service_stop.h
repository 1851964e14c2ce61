// The module's orderly stop, for _hvmi_shutdown: no thread of the module
// is left using a socket when the sockets library is cleaned up.
#pragma once

#include <cstdint>

// Stops accepting (the listener closes its socket and the supervisor ends),
// wakes every session by shutting its socket down so that it ends and
// closes the socket itself, waits for all of them, and then stops the
// sockets library (every start-up ended, the library unloaded). Threads
// that do not finish within wait_ms in all (a session inside a slow host
// call) are waited for no longer; the library is stopped anyway. Answers 1
// when every thread had ended, 0 when the wait ran out.
int32_t service_stop(uint32_t wait_ms);
