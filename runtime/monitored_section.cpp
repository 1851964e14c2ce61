#include "runtime/monitored_section.h"

#include "runtime/deadlock_report.h"

namespace {

void take_ownership(monitored_section *section, int32_t thread_ref) {
  section->owner_ref.store(thread_ref, std::memory_order_relaxed);
  section->owner_private.store(0, std::memory_order_relaxed);
  section->entry_ticks.store(GetTickCount(), std::memory_order_relaxed);
}

// Polls for the section. 1 once held; 0 after the time-out, the report
// written. The time-out is measured as the elapsed ticks since the first
// failed try, computed modulo 2^32: this is exactly "now passed start +
// timeout" while that sum does not wrap, stays right when it does, and
// cannot miss a deadline that lies just below 2^32 (a poll that lands
// after the counter passed zero still sees the elapsed time).
int32_t wait_for_section(monitored_section *section, int32_t thread_ref, uint32_t timeout, uint32_t retry_pause) {
  if (TryEnterCriticalSection(&section->lock)) {
    take_ownership(section, thread_ref);
    return 1;
  }
  const DWORD start = GetTickCount();
  for (;;) {
    const DWORD now = GetTickCount();
    if (static_cast<DWORD>(now - start) > timeout) {
      deadlock_report_write(section, thread_ref, now);
      return 0;
    }
    Sleep(retry_pause);
    if (TryEnterCriticalSection(&section->lock)) {
      take_ownership(section, thread_ref);
      return 1;
    }
  }
}

}  // namespace

void monitored_section_init(monitored_section *section, uint32_t timeout, const char *report_file,
                            uint32_t retry_pause) {
  InitializeCriticalSection(&section->lock);
  section->owner_ref.store(0, std::memory_order_relaxed);
  section->owner_private.store(0, std::memory_order_relaxed);
  section->timeout = timeout ? timeout : monitored_section_default_timeout;
  section->entry_ticks.store(0, std::memory_order_relaxed);
  section->report_file = report_file;
  section->retry_pause = retry_pause;
}

void monitored_section_enter(monitored_section *section, int32_t thread_ref) {
  if (!wait_for_section(section, thread_ref, section->timeout, section->retry_pause))
    ExitProcess(monitored_section_exit_code);
}

int32_t monitored_section_enter_timed(monitored_section *section, int32_t thread_ref, uint32_t timeout,
                                      uint32_t retry_pause, int32_t mode) {
  if (wait_for_section(section, thread_ref, timeout ? timeout : section->timeout, retry_pause)) return 1;
  if (mode == 1) return 0;
  ExitProcess(monitored_section_exit_code);
}

void monitored_section_leave(monitored_section *section) {
  section->owner_ref.store(0, std::memory_order_relaxed);
  LeaveCriticalSection(&section->lock);
}

void monitored_section_delete(monitored_section *section) { DeleteCriticalSection(&section->lock); }
