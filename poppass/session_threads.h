// The threads that run sessions. Each connection still has a thread of its
// own for as long as its session runs; a thread whose session has ended
// waits a while for the next connection instead of ending, because starting
// a thread costs the listener more than anything else it does for a
// connection, and the listener is what limits how fast connections are
// taken on.
#pragma once

#include <cstdint>

#include "win32.h"

// Runs routine(argument) on a waiting session thread, or on a new one with
// a stack of stack_size bytes when none is waiting. A waiting thread takes
// only work whose stack size is at most the one it was started with, one
// of exactly that size first. Answers 1
// when a thread has the work, 0 when none could be started (the caller
// still owns whatever argument names).
int32_t session_thread_run(crt_thread_start routine, unsigned int stack_size, void *argument);

// Threads waiting for a session now.
int32_t session_threads_waiting(void);
