/*
 * Appends a block describing a lock wait that timed out. It runs on the waiting thread, which does
 * not hold the section, so it reads the owner's fields through relaxed loads and may print an
 * owner of 0 if the holder has just left. The block is written by one open, seek, write and close
 * sequence.
 */
#include "runtime/deadlock_report.h"

#include <cstdio>

namespace {
constexpr const char *weekday_names[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char *month_names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Opens for update so that reports accumulate; creates the file when it
// does not exist yet.
FILE *open_report_file(const char *name) {
  // "r+t" fails on a missing file instead of emptying an existing one, hence the second try.
  FILE *file = crt_fopen(name, "r+t");
  return file ? file : crt_fopen(name, "w+t");
}

void write_time_line(FILE *file) {
  SYSTEMTIME now;
  GetLocalTime(&now);
  // wMonth counts from 1: January gives (1 + 11) % 12 = 0, December 23 % 12 = 11.
  std::fprintf(file, "Critical Section deadlock detected, %s, %d %s %d, %d:%02d:%02d\n",
               weekday_names[now.wDayOfWeek % 7], now.wDay, month_names[(now.wMonth + 11) % 12], now.wYear,
               now.wHour, now.wMinute, now.wSecond);
}
}  // namespace

void deadlock_report_write(const monitored_section *section, int32_t waiting_ref, uint32_t now) {
  if (!section->report_file) return;
  FILE *file = open_report_file(section->report_file);
  if (!file) return;
  // "r+t" starts at offset 0, where writing would overwrite earlier reports.
  std::fseek(file, 0, SEEK_END);

  // The owner fields belong to another thread; they may be a moment old.
  const int32_t owner = section->owner_ref.load(std::memory_order_relaxed);
  const auto owner_private = static_cast<int32_t>(section->owner_private.load(std::memory_order_relaxed));
  // Unsigned subtraction survives a tick wrap: entry 0xFFFFFF00 and now 0x100 give 512. If a new
  // holder entered after now was read, the signed result is negative.
  const auto held_for = static_cast<int32_t>(now - section->entry_ticks.load(std::memory_order_relaxed));

  std::fputs("-------\n", file);
  write_time_line(file);
  std::fprintf(file, "ThreadRef of thread attempting to enter section: %d (0x%X)\n", waiting_ref,
               static_cast<unsigned>(waiting_ref));
  std::fprintf(file, "ThreadRef of thread marked as owning section:    %d (0x%X)\n", owner,
               static_cast<unsigned>(owner));
  std::fprintf(file, "Owning thread's private reference value:         %d (0x%X)\n", owner_private,
               static_cast<unsigned>(owner_private));
  std::fprintf(file, "Timeout interval defined for section (ms):       %d\n", static_cast<int32_t>(section->timeout));
  std::fprintf(file, "Difference between entry and current ticks:      %d\n", held_for);
  std::fputs("-------\n\n", file);
  std::fclose(file);
}
