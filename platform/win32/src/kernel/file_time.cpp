// Conversions of Windows file times (100 ns since 1601-01-01 UTC).
#include <ctime>

#include "win32.h"

namespace {

constexpr unsigned long long ticks_per_second = 10000000ULL;
constexpr long long seconds_1601_to_1970 = 11644473600LL;

// The high word is widened before the shift; shifting a 32-bit DWORD by 32 would be undefined.
unsigned long long ticks_of(const FILETIME &t) {
  return (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

FILETIME filetime_of(unsigned long long ticks) {
  return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

// Civil date of a day count since 1970-01-01 (proleptic Gregorian).
void civil_from_days(long long z, int &year, unsigned &month, unsigned &day) {
  // Moves day 0 to 0000-03-01. With years that begin in March, the leap day is the last day of its
  // year and the month lengths before it never change.
  z += 719468;
  // Division truncates toward zero, so a negative z is lowered first to get the floor; doe then
  // stays within 0 to 146096, the days of a 400-year era.
  long long era = (z >= 0 ? z : z - 146096) / 146097;
  auto doe = static_cast<unsigned>(z - era * 146097);
  unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Month 0 is March. For doy 306, mp is 1532 / 153 = 10, which gives day 1 of month 1, and the
  // year goes up by one because January belongs to the March-based year before it.
  unsigned mp = (5 * doy + 2) / 153;
  day = doy - (153 * mp + 2) / 5 + 1;
  month = mp < 10 ? mp + 3 : mp - 9;
  year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

}  // namespace

WIN32_API BOOL WINAPI FileTimeToLocalFileTime(const FILETIME *utc, LPFILETIME local) {
  if (!utc || !local) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  unsigned long long ticks = ticks_of(*utc);
  // The offset in force at that moment, so that a time in summer reads as
  // summer time whatever the season now.
  time_t seconds = static_cast<time_t>(static_cast<long long>(ticks / ticks_per_second) - seconds_1601_to_1970);
  struct tm t;
  // tm_gmtoff is in seconds east of UTC; if the conversion fails, the time passes through as UTC.
  long long offset = localtime_r(&seconds, &t) ? t.tm_gmtoff : 0;
  // Signed, because a zone west of UTC can push a time close to 1601 below zero; such a result
  // becomes 0.
  long long shifted = static_cast<long long>(ticks) + offset * static_cast<long long>(ticks_per_second);
  *local = filetime_of(shifted < 0 ? 0 : static_cast<unsigned long long>(shifted));
  return TRUE;
}

WIN32_API BOOL WINAPI FileTimeToSystemTime(const FILETIME *time, LPSYSTEMTIME st) {
  // File times with the top bit set are refused, so the tick count stays below 2^63.
  if (!time || !st || (time->dwHighDateTime & 0x80000000u)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  unsigned long long ticks = ticks_of(*time);
  unsigned long long seconds = ticks / ticks_per_second;
  long long days_1601 = static_cast<long long>(seconds / 86400);
  unsigned long long in_day = seconds % 86400;
  int year;
  unsigned month, day;
  civil_from_days(days_1601 - 134774, year, month, day);  // 134774 days from 1601 to 1970
  st->wYear = static_cast<WORD>(year);
  st->wMonth = static_cast<WORD>(month);
  st->wDay = static_cast<WORD>(day);
  // Sunday is 0, so day 0 gives (0 + 1) % 7 = 1, Monday.
  st->wDayOfWeek = static_cast<WORD>((days_1601 + 1) % 7);  // 1601-01-01 was a Monday
  st->wHour = static_cast<WORD>(in_day / 3600);
  st->wMinute = static_cast<WORD>(in_day / 60 % 60);
  st->wSecond = static_cast<WORD>(in_day % 60);
  st->wMilliseconds = static_cast<WORD>(ticks / 10000 % 1000);
  return TRUE;
}

WIN32_API BOOL WINAPI FileTimeToDosDateTime(const FILETIME *time, WORD *dos_date, WORD *dos_time) {
  SYSTEMTIME st;
  // A null time is refused by FileTimeToSystemTime; st is read only after that call succeeded.
  if (!dos_date || !dos_time || !FileTimeToSystemTime(time, &st)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The DOS format counts years from 1980 in seven bits.
  if (st.wYear < 1980 || st.wYear > 2107) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *dos_date = static_cast<WORD>(((st.wYear - 1980) << 9) | (st.wMonth << 5) | st.wDay);
  *dos_time = static_cast<WORD>((st.wHour << 11) | (st.wMinute << 5) | (st.wSecond / 2));
  return TRUE;
}
