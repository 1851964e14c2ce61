// Helpers shared by the kernel, run-time and file sources of libhwin32.
// Not part of the published API.
#pragma once

#include <string>
#include <vector>

#include "win32.h"

namespace hwin32 {

// The Win32 error code for a failed host call's errno.
DWORD error_from_errno(int error);
// errno of a failed call on host_path, as Windows tells a missing file
// (ERROR_FILE_NOT_FOUND) from a missing directory on the way to it
// (ERROR_PATH_NOT_FOUND).
DWORD error_for_path(int error, const std::string &host_path);

// rename(2) that never replaces an existing target: 0, or -1 with errno
// (EEXIST when the target exists).
int rename_no_replace(const std::string &host_from, const std::string &host_to);

// The Linux path for a Windows path, as every file call of the platform
// sees it. Windows names are case-insensitive: when the path does not
// exist as written, each component missing as written is replaced by an
// existing entry of the same name in another case (an exact match always
// wins; the path as written is tried first). false (and the last error set to
// ERROR_PATH_NOT_FOUND, errno to ENOENT) when the path cannot be mapped.
bool host_path(const char *windows_path, std::string &out);
// The Windows form of a Linux path made absolute against the current
// directory ("C:\dir\name").
std::string windows_absolute(const std::string &host_path);
// The absolute Linux form of a Linux path (joined to the current directory
// when relative); no symbolic links are resolved.
std::string host_absolute(const std::string &host_path);

// Copies text into a Windows-style output buffer: the length without the
// terminator when it fits, else the size needed with the terminator (the
// buffer is then left untouched).
DWORD copy_out(const std::string &text, char *buffer, DWORD size);

// The fixed local time set by the test hook; false when the real clock is used.
bool fixed_local_time(SYSTEMTIME *st);

// The value of an environment variable ("" when unset), read under the
// lock of the environment calls.
std::string environment_value(const char *name);

// The directories of a search list such as PATH, as Linux paths. A value
// that holds ';' is a list of Windows directories (the Windows form); one
// without ';' is a ':'-separated list of Linux directories (the form of
// PATH on Linux), unless it is a single Windows directory such as "C:\bin".
std::vector<std::string> search_directories(const std::string &value);

// Case-insensitive equality of two names (single-byte upper-casing).
bool names_equal(const char *a, const char *b);

}  // namespace hwin32
