// Whether two paths name one file.
#include "dialogs/fedit.h"
#include "textfile/find_entries.h"
#include "textfile/text_routines.h"

namespace {

// The last-access time in seconds; false when the file cannot be examined.
// The run-time's status record carries no access time, so it is read from
// the directory entry.
bool access_seconds(const char *path, unsigned long long &seconds) {
  WIN32_FIND_DATAA data;
  HANDLE search = FindFirstFileA(path, &data);
  if (search == INVALID_HANDLE_VALUE) return false;
  FindClose(search);
  unsigned long long ticks =
      (static_cast<unsigned long long>(data.ftLastAccessTime.dwHighDateTime) << 32) | data.ftLastAccessTime.dwLowDateTime;
  seconds = ticks / 10000000ull;
  return true;
}

}  // namespace

int same_file(const char *first, const char *second) {
  if (!first || !second) return 0;
  if (!text_equal_nocase(path_basename(first), path_basename(second))) return 0;
  crt_stat_record a, b;
  if (crt_stat(first, &a) != 0 || crt_stat(second, &b) != 0) return 0;
  if (a.size != b.size) return 0;
  unsigned long long access_a, access_b;
  if (!access_seconds(first, access_a) || !access_seconds(second, access_b)) return 0;
  return access_a == access_b ? 1 : 0;
}
