// A recursive lock whose waiters give up: a thread that cannot enter within
// the section's time-out appends a deadlock report to the section's report
// file and ends the process with exit code 983226 (0xF00BA). Entering polls
// (a non-blocking try, a tick-count read, a sleep of the retry pause).
#pragma once

#include <atomic>
#include <cstdint>

#include "win32.h"

constexpr uint32_t monitored_section_default_timeout = 60000;  // ms
constexpr UINT monitored_section_exit_code = 983226;           // 0xF00BA

// Fields in the order of the record. The owner fields are read by waiting
// threads without holding the section, only to print them; each is one
// 32-bit word written whole, hence the relaxed atomics.
struct monitored_section {
  CRITICAL_SECTION lock;                // recursive: every entry needs a leave
  std::atomic<int32_t> owner_ref;       // ThreadRef of the holder; 0 when free
  std::atomic<uint32_t> owner_private;  // 0 at every entry; printed in the report
  uint32_t timeout;                     // ms an entering thread waits
  std::atomic<uint32_t> entry_ticks;    // tick count at which the holder entered
  const char *report_file;              // not owned; null: no report is written
  uint32_t retry_pause;                 // ms between tries; 0 yields the time slice
};

// Prepares a section; timeout 0 selects 60000 ms. report_file must outlive
// the section (null: a deadlock is not written to a file).
void monitored_section_init(monitored_section *section, uint32_t timeout, const char *report_file,
                            uint32_t retry_pause);
// Returns once the caller holds the section. After the time-out it writes
// the report and ends the process; it does not return then.
void monitored_section_enter(monitored_section *section, int32_t thread_ref);
// 1 once the caller holds the section. On a time-out (timeout 0: the
// section's own; the given retry_pause replaces the section's) the report is
// written, then mode 1 answers 0 without the section and any other mode
// ends the process.
int32_t monitored_section_enter_timed(monitored_section *section, int32_t thread_ref, uint32_t timeout,
                                      uint32_t retry_pause, int32_t mode);
// Gives one entry up: the owner ThreadRef becomes 0, then the lock is released.
void monitored_section_leave(monitored_section *section);
// Releases the operating-system lock of a section nobody holds; the other
// fields stay as they are.
void monitored_section_delete(monitored_section *section);
