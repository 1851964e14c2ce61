// The local time of the kernel and of the C run-time, with the test hook
// that fixes "now".
#include <cstdio>
#include <ctime>
#include <mutex>

#include "kernel_internal.h"
#include "win32/debug_hooks.h"

namespace {

std::mutex fixed_lock;
bool fixed_set = false;
SYSTEMTIME fixed_time;

void tm_from_systemtime(const SYSTEMTIME &st, struct tm *out) {
  struct tm t = {};
  t.tm_year = st.wYear - 1900;
  t.tm_mon = st.wMonth - 1;
  t.tm_mday = st.wDay;
  t.tm_hour = st.wHour;
  t.tm_min = st.wMinute;
  t.tm_sec = st.wSecond;
  t.tm_isdst = -1;
  // timegm only normalises and fills the weekday and day of year; the
  // wall-clock fields stay as given.
  struct tm probe = t;
  time_t as_utc = timegm(&probe);
  gmtime_r(&as_utc, &probe);
  t.tm_wday = probe.tm_wday;
  t.tm_yday = probe.tm_yday;
  *out = t;
}

}  // namespace

namespace hwin32 {
bool fixed_local_time(SYSTEMTIME *st) {
  std::lock_guard<std::mutex> guard(fixed_lock);
  if (fixed_set) *st = fixed_time;
  return fixed_set;
}
}  // namespace hwin32

WIN32_API void WINAPI GetLocalTime(LPSYSTEMTIME st) {
  if (hwin32::fixed_local_time(st)) return;
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  struct tm t;
  localtime_r(&now.tv_sec, &t);
  st->wYear = static_cast<WORD>(t.tm_year + 1900);
  st->wMonth = static_cast<WORD>(t.tm_mon + 1);
  st->wDayOfWeek = static_cast<WORD>(t.tm_wday);
  st->wDay = static_cast<WORD>(t.tm_mday);
  st->wHour = static_cast<WORD>(t.tm_hour);
  st->wMinute = static_cast<WORD>(t.tm_min);
  st->wSecond = static_cast<WORD>(t.tm_sec);
  st->wMilliseconds = static_cast<WORD>(now.tv_nsec / 1000000L);
}

WIN32_API int crt_localtime_now(struct tm *out) {
  if (!out) return 0;
  SYSTEMTIME st;
  if (hwin32::fixed_local_time(&st)) {
    tm_from_systemtime(st, out);
    return 1;
  }
  time_t now = time(nullptr);
  return localtime_r(&now, out) ? 1 : 0;
}

namespace {

// The one ctime formatter: "Wed Jan 02 02:03:55 1980\n", the day of the
// month with two digits as the Windows run-time writes it.
char *ctime_format(const struct tm &t, char *buffer, size_t size) {
  static constexpr const char *days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char *months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  if (t.tm_year + 1900 < 0 || t.tm_year + 1900 > 9999) return nullptr;  // four digits, as ctime
  std::snprintf(buffer, size, "%s %s %02d %02d:%02d:%02d %d\n", days[t.tm_wday % 7], months[t.tm_mon % 12],
                t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, t.tm_year + 1900);
  return buffer;
}

}  // namespace

WIN32_API char *crt_ctime_now(char *buffer, size_t size) {
  struct tm t;
  if (!buffer || size < 26 || !crt_localtime_now(&t)) return nullptr;
  return ctime_format(t, buffer, size);
}

WIN32_API char *crt_ctime_text(int64_t time, char *buffer, size_t size) {
  struct tm t;
  time_t seconds = static_cast<time_t>(time);
  if (!buffer || size < 26 || !localtime_r(&seconds, &t)) return nullptr;
  return ctime_format(t, buffer, size);
}

WIN32_API void win32_debug_set_local_time(const SYSTEMTIME *st) {
  std::lock_guard<std::mutex> guard(fixed_lock);
  fixed_set = st != nullptr;
  if (!st) return;
  fixed_time = *st;
  struct tm t;
  tm_from_systemtime(*st, &t);
  fixed_time.wDayOfWeek = static_cast<WORD>(t.tm_wday);
}
