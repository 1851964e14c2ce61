// Whether two paths name one file.
#include "dialogs/fedit.h"
#include "textfile/find_entries.h"
#include "textfile/text_routines.h"

int same_file(const char *first, const char *second) {
  if (!first || !second) return 0;
  // Only the name parts are compared here, ignoring case, so paths with different names are
  // refused without a stat of either file.
  if (!text_equal_nocase(path_basename(first), path_basename(second))) return 0;
  crt_stat_record a, b;
  if (crt_stat(first, &a) != 0 || crt_stat(second, &b) != 0) return 0;
  return a.size == b.size && a.atime == b.atime ? 1 : 0;
}
