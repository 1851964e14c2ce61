// The millisecond tick count and sleeps.
#include <atomic>
#include <cerrno>
#include <ctime>
#include <sched.h>
#include <unistd.h>

#include "win32.h"
#include "win32/debug_hooks.h"

namespace {
std::atomic<DWORD> tick_offset{0};

// The monotonic clock in milliseconds, before any offset. Truncation to 32
// bits is the wrap at 2^32 ms (about 49.7 days).
DWORD clock_ticks() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  unsigned long long ms = static_cast<unsigned long long>(now.tv_sec) * 1000ULL + static_cast<unsigned long long>(now.tv_nsec) / 1000000ULL;
  return static_cast<DWORD>(ms);
}
}  // namespace

WIN32_API DWORD WINAPI GetTickCount(void) { return clock_ticks() + tick_offset.load(std::memory_order_relaxed); }

WIN32_API void WINAPI Sleep(DWORD milliseconds) {
  if (milliseconds == 0) {
    sched_yield();
    return;
  }
  if (milliseconds == INFINITE) {
    for (;;) pause();
  }
  struct timespec left;
  left.tv_sec = milliseconds / 1000;
  left.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

WIN32_API void win32_debug_set_tick_offset(DWORD offset) { tick_offset.store(offset, std::memory_order_relaxed); }

// One store: a thread reading the count meanwhile sees the old offset or
// the new one, never a passing zero.
WIN32_API void win32_debug_set_tick_count(DWORD now) { tick_offset.store(now - clock_ticks(), std::memory_order_relaxed); }
