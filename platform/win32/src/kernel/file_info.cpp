/*
 * Turns what Linux reports about a directory entry into Win32 attribute bits, sizes and file
 * times. describe_entry fills a whole find record: it examines the entry with statx, then passes
 * the mode through attributes_from and each timestamp through filetime_from. Both helpers work
 * only on their arguments, so they can be called alone.
 */
#include "file_info.h"

#include <cstring>
#include <fcntl.h>

namespace hwin32 {

DWORD attributes_from(const struct stat &st, const std::string &name) {
  DWORD a = 0;
  if (S_ISDIR(st.st_mode))
    a |= FILE_ATTRIBUTE_DIRECTORY;
  else if (S_ISREG(st.st_mode))
    a |= FILE_ATTRIBUTE_ARCHIVE;
  else
    a |= FILE_ATTRIBUTE_DEVICE;
  if (!(st.st_mode & S_IWUSR)) a |= FILE_ATTRIBUTE_READONLY;
  if (name.size() > 1 && name[0] == '.' && name != "..") a |= FILE_ATTRIBUTE_HIDDEN;
  return a;
}

FILETIME filetime_from(const struct timespec &t) {
  constexpr long long seconds_1601_to_1970 = 11644473600LL;
  long long seconds = static_cast<long long>(t.tv_sec) + seconds_1601_to_1970;
  // A time before 1601 becomes 0 instead of wrapping. Linux time 0 gives 116444736000000000 ticks.
  unsigned long long ticks = seconds < 0 ? 0 : static_cast<unsigned long long>(seconds) * 10000000ULL + static_cast<unsigned long long>(t.tv_nsec) / 100ULL;
  return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

bool describe_entry(const std::string &host_path, const std::string &name, WIN32_FIND_DATAA &data) {
  struct statx sx;
  // A dangling symbolic link is reported as itself.
  if (statx(AT_FDCWD, host_path.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0 &&
      statx(AT_FDCWD, host_path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0)
    return false;
  // attributes_from reads only the mode, so the other fields can stay zero.
  struct stat st = {};
  st.st_mode = sx.stx_mode;
  std::memset(&data, 0, sizeof data);
  data.dwFileAttributes = attributes_from(st, name);
  unsigned long long size = S_ISDIR(st.st_mode) ? 0 : sx.stx_size;
  // A 5 GiB file (0x140000000 bytes) gives high 1 and low 0x40000000.
  data.nFileSizeHigh = static_cast<DWORD>(size >> 32);
  data.nFileSizeLow = static_cast<DWORD>(size);
  auto to_timespec = [](const struct statx_timestamp &ts) {
    struct timespec t;
    t.tv_sec = ts.tv_sec;
    t.tv_nsec = ts.tv_nsec;
    return t;
  };
  data.ftLastWriteTime = filetime_from(to_timespec(sx.stx_mtime));
  data.ftLastAccessTime = filetime_from(to_timespec(sx.stx_atime));
  // Without a birth time from the file system the last status change
  // stands in for the creation time.
  data.ftCreationTime = filetime_from(to_timespec((sx.stx_mask & STATX_BTIME) ? sx.stx_btime : sx.stx_ctime));
  // Copies at most one byte less than the field holds; the memset above left that last byte zero,
  // so a cut name is still terminated.
  std::strncpy(data.cFileName, name.c_str(), sizeof data.cFileName - 1);
  return true;
}

}  // namespace hwin32
