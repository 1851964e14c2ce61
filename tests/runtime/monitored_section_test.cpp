// The monitored section: recursion, timed entry, the deadlock report and
// the process end after a time-out, the time-out across the tick wrap.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "child_process.h"
#include "runtime/monitored_section.h"
#include "support/temp_dir.h"
#include "win32/debug_hooks.h"

namespace {

using runtime_test::run_in_child;

// Holds a section on a thread of its own until released.
class section_holder {
 public:
  section_holder(monitored_section *section, int32_t thread_ref) : section_(section) {
    thread_ = std::thread([this, thread_ref] {
      monitored_section_enter(section_, thread_ref);
      held_ = true;
      while (!release_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      monitored_section_leave(section_);
    });
    while (!held_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~section_holder() { release(); }
  // Gives the section up (once).
  void release() {
    release_ = true;
    if (thread_.joinable()) thread_.join();
  }

 private:
  monitored_section *section_;
  std::thread thread_;
  std::atomic<bool> held_{false};
  std::atomic<bool> release_{false};
};

std::vector<std::string> crlf_lines(const std::string &text) {
  std::vector<std::string> lines;
  std::string::size_type at = 0;
  for (std::string::size_type end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
    lines.push_back(text.substr(at, end - at));
  if (at != text.size()) lines.push_back("UNTERMINATED:" + text.substr(at));
  return lines;
}

const SYSTEMTIME monday_morning = {2004, 1, 0, 5, 9, 5, 7, 0};

// Checks one report block starting at lines[first]; the last line's tick
// difference is only bounded, as it depends on scheduling.
void expect_report(const std::vector<std::string> &lines, size_t first, const std::string &waiting,
                   const std::string &owner, uint32_t timeout, int min_difference) {
  ASSERT_GE(lines.size(), first + 9);
  EXPECT_EQ(lines[first + 0], "-------");
  EXPECT_EQ(lines[first + 1], "Critical Section deadlock detected, Mon, 5 Jan 2004, 9:05:07");
  EXPECT_EQ(lines[first + 2], "ThreadRef of thread attempting to enter section: " + waiting);
  EXPECT_EQ(lines[first + 3], "ThreadRef of thread marked as owning section:    " + owner);
  EXPECT_EQ(lines[first + 4], "Owning thread's private reference value:         0 (0x0)");
  EXPECT_EQ(lines[first + 5], "Timeout interval defined for section (ms):       " + std::to_string(timeout));
  const std::string prefix = "Difference between entry and current ticks:      ";
  ASSERT_EQ(lines[first + 6].substr(0, prefix.size()), prefix);
  const int difference = std::atoi(lines[first + 6].c_str() + prefix.size());
  EXPECT_GE(difference, min_difference);
  EXPECT_LT(difference, 60000);
  EXPECT_EQ(lines[first + 7], "-------");
  EXPECT_EQ(lines[first + 8], "");
}

TEST(MonitoredSection, DeadlockWritesReportAndEndsProcessWith983226) {
  halvern_test::TempDir dir;
  const std::string report = dir.file("deadlock.log");
  const std::string windows_report = dir.windows_file("deadlock.log");
  for (int mode : {-1, 0, 2}) {  // plain enter, then timed entry in modes that are not 1
    SCOPED_TRACE(mode);
    const int status = run_in_child([&] {
      win32_debug_set_local_time(&monday_morning);
      static monitored_section section;
      monitored_section_init(&section, 150, windows_report.c_str(), 5);
      section_holder holder(&section, -2);
      if (mode == -1)
        monitored_section_enter(&section, 0x102);
      else
        monitored_section_enter_timed(&section, 0x102, 0, 1, mode);
      return 0;  // not reached: the wait ends the process
    });
    // Linux keeps the low 8 bits of the exit code.
    EXPECT_EQ(status, 983226 & 0xFF);
  }
  // Three reports accumulate in the same file, the first one creating it.
  const std::vector<std::string> lines = crlf_lines(halvern_test::read_file(report));
  ASSERT_EQ(lines.size(), 27u);
  for (size_t first : {0u, 9u, 18u}) expect_report(lines, first, "258 (0x102)", "-2 (0xFFFFFFFE)", 150, 150);
}

TEST(MonitoredSection, TimedEntryInModeOneGivesUpAndReturns) {
  halvern_test::TempDir dir;
  const std::string report = dir.windows_file("timed.log");
  win32_debug_set_local_time(&monday_morning);
  monitored_section section;
  monitored_section_init(&section, 0, report.c_str(), 0);  // 0: the default 60000 ms
  {
    section_holder holder(&section, 77);
    EXPECT_EQ(monitored_section_enter_timed(&section, 5, 40, 1, 1), 0);
    EXPECT_EQ(monitored_section_enter_timed(&section, 6, 40, 0, 1), 0);
  }
  // Free again: the timed entry takes it.
  EXPECT_EQ(monitored_section_enter_timed(&section, 7, 40, 1, 1), 1);
  EXPECT_EQ(section.owner_ref.load(), 7);
  monitored_section_leave(&section);
  monitored_section_delete(&section);
  win32_debug_set_local_time(nullptr);

  const std::vector<std::string> lines = crlf_lines(halvern_test::read_file(dir.file("timed.log")));
  ASSERT_EQ(lines.size(), 18u);
  // The report shows the section's own time-out, not the one of the call.
  expect_report(lines, 0, "5 (0x5)", "77 (0x4D)", 60000, 40);
  expect_report(lines, 9, "6 (0x6)", "77 (0x4D)", 60000, 40);
}

TEST(MonitoredSection, WithoutReportFileTimesOutSilently) {
  monitored_section section;
  monitored_section_init(&section, 30, nullptr, 0);
  section_holder holder(&section, 1);
  EXPECT_EQ(monitored_section_enter_timed(&section, 2, 0, 1, 1), 0);
}

TEST(MonitoredSection, RecursiveEntryNeedsOneLeavePerEntry) {
  monitored_section section;
  monitored_section_init(&section, 0, nullptr, 0);
  monitored_section_enter(&section, 10);
  monitored_section_enter(&section, 11);
  EXPECT_EQ(section.owner_ref.load(), 11);  // each entry overwrites the owner
  monitored_section_leave(&section);
  EXPECT_EQ(section.owner_ref.load(), 0);  // although the outer hold goes on

  int32_t from_other_thread = -1;
  std::thread([&] { from_other_thread = monitored_section_enter_timed(&section, 12, 30, 1, 1); }).join();
  EXPECT_EQ(from_other_thread, 0);

  monitored_section_leave(&section);
  std::thread([&] {
    from_other_thread = monitored_section_enter_timed(&section, 12, 1000, 1, 1);
    monitored_section_leave(&section);
  }).join();
  EXPECT_EQ(from_other_thread, 1);
  monitored_section_delete(&section);
}

// A wait that starts just below 2^32 times out after the time-out, neither
// at once (a deadline computed past the wrap looks smaller than the start)
// nor never (a deadline just below the wrap that the tick counter jumps
// over).
TEST(MonitoredSection, TimeOutHoldsAcrossTheTickWrap) {
  struct wrap_case {
    DWORD start;
    uint32_t timeout;
  };
  const wrap_case cases[] = {
      {0xFFFFFFFFu - 100, 300},  // deadline wraps to 199
      {0xFFFFFFFFu - 300, 300},  // deadline exactly 0xFFFFFFFF
      {0xFFFFFFFFu - 310, 300},  // deadline just below the wrap
      {1000, 300},
  };
  for (const wrap_case &c : cases) {
    SCOPED_TRACE(c.start);
    monitored_section section;
    monitored_section_init(&section, c.timeout, nullptr, 0);
    section_holder holder(&section, 1);
    std::atomic<int32_t> result{-1};
    // Sleeps of 50 ms make the polls coarse, so one of them lands after the
    // counter has passed zero.
    std::thread waiter([&] {
      win32_debug_set_tick_count(c.start);
      result = monitored_section_enter_timed(&section, 2, 0, 50, 1);
      if (result == 1) monitored_section_leave(&section);
    });
    const auto began = std::chrono::steady_clock::now();
    while (result == -1 && std::chrono::steady_clock::now() - began < std::chrono::seconds(10))
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const auto waited = std::chrono::steady_clock::now() - began;
    // A wait that never times out gets the section once it is free, so the
    // test fails instead of hanging.
    holder.release();
    waiter.join();
    win32_debug_set_tick_offset(0);
    EXPECT_EQ(result.load(), 0);
    EXPECT_GE(waited, std::chrono::milliseconds(c.timeout - 50));
    EXPECT_LT(waited, std::chrono::seconds(10));
  }
}

}  // namespace
