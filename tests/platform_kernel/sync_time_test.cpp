// Critical sections, the tick count and its wrap, sleeps, local time.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <ctime>
#include <gtest/gtest.h>
#include <thread>

#include "tests/platform_kernel/kernel_test_util.h"
#include "win32/debug_hooks.h"

namespace {

TEST(CriticalSection, RecursiveAndTriedFromAnotherThread) {
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  EnterCriticalSection(&cs);
  EXPECT_TRUE(TryEnterCriticalSection(&cs));  // the holder may enter again

  auto try_elsewhere = [&cs] {
    BOOL got = FALSE;
    std::thread other([&] {
      got = TryEnterCriticalSection(&cs);
      if (got) LeaveCriticalSection(&cs);
    });
    other.join();
    return got;
  };
  EXPECT_FALSE(try_elsewhere());
  LeaveCriticalSection(&cs);
  EXPECT_FALSE(try_elsewhere());  // still held once
  LeaveCriticalSection(&cs);
  EXPECT_TRUE(try_elsewhere());
  DeleteCriticalSection(&cs);
}

TEST(CriticalSection, ExcludesOtherThreads) {
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  long counter = 0;  // guarded by cs only
  std::thread threads[4];
  for (std::thread &t : threads)
    t = std::thread([&] {
      for (int i = 0; i < 20000; ++i) {
        EnterCriticalSection(&cs);
        ++counter;
        LeaveCriticalSection(&cs);
      }
    });
  for (std::thread &t : threads) t.join();
  EXPECT_EQ(counter, 80000);
  DeleteCriticalSection(&cs);
}

TEST(TickCount, WrapsAtTwoToThe32) {
  win32_debug_set_tick_count(0xFFFFFFF0u);
  DWORD before = GetTickCount();
  EXPECT_GE(before, 0xFFFFFFF0u);
  Sleep(40);
  DWORD after = GetTickCount();
  EXPECT_LT(after, before);              // passed zero
  DWORD elapsed = after - before;        // modulo 2^32
  EXPECT_GE(elapsed, 40u);
  EXPECT_LT(elapsed, 60000u);  // a wrong wrap would be billions; a busy machine takes seconds
  win32_debug_set_tick_offset(0);
}

// A thread that reads the count while a test sets it sees the count near
// the value set (a little early when its read of the clock came before the
// setter's), never the unadjusted clock in between.
TEST(TickCount, SettingItIsOneStepForOtherThreads) {
  constexpr DWORD set_to = 0xFFFFF000u;
  std::atomic<bool> done{false};
  std::atomic<int> strays{0};
  win32_debug_set_tick_count(set_to);
  std::thread reader([&] {
    while (!done.load())
      if (int32_t off = static_cast<int32_t>(GetTickCount() - set_to); off < -30000 || off > 60000)
        strays.fetch_add(1);
  });
  for (int i = 0; i < 200000; ++i) win32_debug_set_tick_count(set_to);
  done.store(true);
  reader.join();
  win32_debug_set_tick_offset(0);
  EXPECT_EQ(strays.load(), 0);
}

static DWORD monotonic_ms() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<DWORD>(now.tv_sec * 1000ULL + now.tv_nsec / 1000000ULL);
}

TEST(TickCount, FollowsTheMonotonicClock) {
  // Read between two readings of the clock, however long the thread is
  // held up between them.
  const DWORD before = monotonic_ms();
  const DWORD count = GetTickCount();
  const DWORD after = monotonic_ms();
  EXPECT_LE(count - before, after - before);
}

TEST(Sleep, ZeroYieldsAndReturns) {
  // Each call only gives the processor up: on a busy machine a yield may
  // wait for other threads' turns, but not every one of a thousand waits
  // as long as a timed sleep of 5 ms would.
  auto fastest = std::chrono::steady_clock::duration::max();
  for (int i = 0; i < 1000; ++i) {
    const auto start = std::chrono::steady_clock::now();
    Sleep(0);
    fastest = std::min(fastest, std::chrono::steady_clock::now() - start);
  }
  EXPECT_LT(fastest, std::chrono::milliseconds(5));
}

TEST(LocalTime, RealClockAndFixedHook) {
  SYSTEMTIME st;
  GetLocalTime(&st);
  time_t now = time(nullptr);
  struct tm t;
  localtime_r(&now, &t);
  EXPECT_EQ(st.wYear, t.tm_year + 1900);
  EXPECT_EQ(st.wMonth, t.tm_mon + 1);
  EXPECT_LT(st.wMilliseconds, 1000);

  SYSTEMTIME fixed = {};
  fixed.wYear = 2024;
  fixed.wMonth = 2;
  fixed.wDay = 29;
  fixed.wHour = 14;
  fixed.wMinute = 7;
  fixed.wSecond = 9;
  fixed.wMilliseconds = 481;
  win32_debug_set_local_time(&fixed);
  GetLocalTime(&st);
  EXPECT_EQ(st.wDayOfWeek, 4);  // a Thursday
  EXPECT_EQ(st.wHour, 14);
  EXPECT_EQ(st.wMilliseconds, 481);
  struct tm fixed_tm;
  ASSERT_EQ(crt_localtime_now(&fixed_tm), 1);
  EXPECT_EQ(fixed_tm.tm_year, 124);
  EXPECT_EQ(fixed_tm.tm_mday, 29);
  EXPECT_EQ(fixed_tm.tm_wday, 4);
  char text[26];
  ASSERT_NE(crt_ctime_now(text, sizeof text), nullptr);
  EXPECT_STREQ(text, "Thu Feb 29 14:07:09 2024\n");
  fixed.wDay = 2;
  fixed.wMonth = 1;
  fixed.wHour = 2;
  win32_debug_set_local_time(&fixed);
  crt_ctime_now(text, sizeof text);
  EXPECT_STREQ(text, "Tue Jan 02 02:07:09 2024\n");  // Windows pads the day with a zero
  EXPECT_EQ(crt_ctime_now(text, 25), nullptr);

  win32_debug_set_local_time(nullptr);
  GetLocalTime(&st);
  EXPECT_EQ(st.wYear, t.tm_year + 1900);
}

TEST(CrtTime, CalendarTimesGetTheSameCtimeTextAsNow) {
  const char *zone = getenv("TZ");
  std::string saved = zone ? zone : "";
  setenv("TZ", "UTC", 1);
  tzset();
  struct case_ {
    int64_t time;
    const char *text;
  };
  const case_ cases[] = {
      {315626635, "Wed Jan 02 02:03:55 1980\n"},
      {1709215629, "Thu Feb 29 14:07:09 2024\n"},
      {0, "Thu Jan 01 00:00:00 1970\n"},
      {2147483647, "Tue Jan 19 03:14:07 2038\n"},
      {400000000000LL, nullptr},  // a five-digit year
  };
  char text[26];
  for (const case_ &each : cases) {
    char *answer = crt_ctime_text(each.time, text, sizeof text);
    if (!each.text) {
      EXPECT_EQ(answer, nullptr) << each.time;
      continue;
    }
    ASSERT_NE(answer, nullptr) << each.time;
    EXPECT_STREQ(text, each.text);
  }
  EXPECT_EQ(crt_ctime_text(0, text, 25), nullptr);

  // Now, fixed at the second case's instant, reads the same.
  const SYSTEMTIME fixed = {2024, 2, 0, 29, 14, 7, 9, 0};  // year, month, weekday, day, h, m, s, ms
  win32_debug_set_local_time(&fixed);
  char now[26];
  ASSERT_NE(crt_ctime_now(now, sizeof now), nullptr);
  ASSERT_NE(crt_ctime_text(1709215629, text, sizeof text), nullptr);
  EXPECT_STREQ(now, text);
  win32_debug_set_local_time(nullptr);

  if (zone)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

}  // namespace
