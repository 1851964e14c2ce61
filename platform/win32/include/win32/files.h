// Files and directories: search, attributes, file times, the Windows and
// System directories, directory creation. Paths are Windows paths; "C:" is
// the root of the Linux file system and "\" and "/" both separate.
#pragma once

#include "types.h"
#include "kernel.h"

#define FILE_ATTRIBUTE_READONLY 0x01
#define FILE_ATTRIBUTE_HIDDEN 0x02
#define FILE_ATTRIBUTE_SYSTEM 0x04
#define FILE_ATTRIBUTE_DIRECTORY 0x10
#define FILE_ATTRIBUTE_ARCHIVE 0x20
#define FILE_ATTRIBUTE_DEVICE 0x40
#define FILE_ATTRIBUTE_NORMAL 0x80
#define INVALID_FILE_ATTRIBUTES ((DWORD)-1)

struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};
typedef FILETIME *LPFILETIME;

struct WIN32_FIND_DATAA {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  CHAR cFileName[MAX_PATH];
  CHAR cAlternateFileName[14];
};
typedef WIN32_FIND_DATAA *LPWIN32_FIND_DATAA;

// Every file call takes its path through win32_path_to_host; a name that
// does not exist as written but exists in another case (last component)
// is taken in that spelling, as Windows names ignore case.
//
// Attributes come from stat: directory 0x10, archive 0x20 for a regular
// file, device 0x40 for other kinds, read-only 0x01 when the owner may not
// write, hidden 0x02 for a name that begins with '.' (not "." or "..").

// pattern: a Windows path whose last component may hold '*' and '?',
// matched the Windows way: case-insensitive, against the long name or the
// short name; a pattern ending in ".*" or "." also matches names without
// a dot ("*.*" matches "README"). "." and ".." come first in every
// directory but the root; the other entries follow ordered by name,
// ignoring case; the entries are read when the search starts.
// cAlternateFileName holds an upper-case 8.3 name ("LONGFI~1.TXT") only
// when the long name is not itself a valid 8.3 name, else it is empty.
// INVALID_HANDLE_VALUE with ERROR_FILE_NOT_FOUND when nothing matches or
// the path ends in a separator, ERROR_PATH_NOT_FOUND when the directory
// does not exist or the path names another drive.
WIN32_API HANDLE WINAPI FindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA data);

// FindFirstFileA with an information level. FindExInfoBasic leaves
// cAlternateFileName empty, so that a search for one long name does not
// read its whole directory for the names its short name could collide
// with; FindExInfoStandard is FindFirstFileA. The only search operation is
// FindExSearchNameMatch, the only flag FIND_FIRST_EX_LARGE_FETCH (a hint);
// anything else fails with ERROR_INVALID_PARAMETER.
enum FINDEX_INFO_LEVELS { FindExInfoStandard = 0, FindExInfoBasic = 1 };
enum FINDEX_SEARCH_OPS { FindExSearchNameMatch = 0 };
constexpr DWORD FIND_FIRST_EX_LARGE_FETCH = 0x2;
WIN32_API HANDLE WINAPI FindFirstFileExA(LPCSTR pattern, FINDEX_INFO_LEVELS level, LPVOID data,
                                         FINDEX_SEARCH_OPS search_op, LPVOID search_filter, DWORD flags);
// FALSE with ERROR_NO_MORE_FILES at the end, ERROR_INVALID_HANDLE for a
// handle that is not an open search.
WIN32_API BOOL WINAPI FindNextFileA(HANDLE search, LPWIN32_FIND_DATAA data);
WIN32_API BOOL WINAPI FindClose(HANDLE search);

// The local time of a UTC file time, with the offset in force at that time.
WIN32_API BOOL WINAPI FileTimeToLocalFileTime(const FILETIME *utc, LPFILETIME local);
// FALSE with ERROR_INVALID_PARAMETER outside the years 1980 to 2107.
WIN32_API BOOL WINAPI FileTimeToDosDateTime(const FILETIME *time, WORD *dos_date, WORD *dos_time);
// FALSE with ERROR_INVALID_PARAMETER for times from 2^63 on.
WIN32_API BOOL WINAPI FileTimeToSystemTime(const FILETIME *time, LPSYSTEMTIME st);
// INVALID_FILE_ATTRIBUTES with ERROR_FILE_NOT_FOUND or ERROR_PATH_NOT_FOUND.
WIN32_API DWORD WINAPI GetFileAttributesA(LPCSTR path);

// Length of the path written (without terminator), or the size needed
// (with it) when the buffer is too small. The Windows directory is the
// one holding libhwin32.so, or the Linux path in HALVERN_WINDOWS_DIR; the
// System directory is the Windows directory + "\system32", or the Linux
// path in HALVERN_SYSTEM_DIR.
WIN32_API UINT WINAPI GetWindowsDirectoryA(LPSTR buffer, UINT size);
WIN32_API UINT WINAPI GetSystemDirectoryA(LPSTR buffer, UINT size);

struct SECURITY_ATTRIBUTES;
// FALSE with ERROR_ALREADY_EXISTS, or ERROR_PATH_NOT_FOUND when the
// parent is missing; the security attributes are ignored.
WIN32_API BOOL WINAPI CreateDirectoryA(LPCSTR path, SECURITY_ATTRIBUTES *security);
// FALSE with ERROR_DIR_NOT_EMPTY, ERROR_DIRECTORY (not a directory),
// ERROR_FILE_NOT_FOUND or ERROR_PATH_NOT_FOUND.
WIN32_API BOOL WINAPI RemoveDirectoryA(LPCSTR path);
// FALSE with ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND or, for a
// directory, ERROR_ACCESS_DENIED.
WIN32_API BOOL WINAPI DeleteFileA(LPCSTR path);

#define MOVEFILE_REPLACE_EXISTING 0x1
#define MOVEFILE_WRITE_THROUGH 0x8
#define ERROR_NOT_SAME_DEVICE 17
// Renames a file or directory. With MOVEFILE_REPLACE_EXISTING an existing
// target file is replaced in one step (rename(2): atomic on one file
// system, so the target is never missing); without it an existing target
// fails with ERROR_ALREADY_EXISTS. With MOVEFILE_WRITE_THROUGH the call
// returns only once the rename is on disk (the target's directory is
// synced; commit the file's own data first). The target's read-only state
// is not checked, as rename(2) does not. FALSE with ERROR_FILE_NOT_FOUND
// (no source), ERROR_PATH_NOT_FOUND (no directory for the target),
// ERROR_ACCESS_DENIED (e.g. a directory as target), ERROR_NOT_SAME_DEVICE
// (another file system) or ERROR_INVALID_PARAMETER (other flags, null
// paths).
WIN32_API BOOL WINAPI MoveFileExA(LPCSTR from, LPCSTR to, DWORD flags);

// Upper-cases the text in place and answers it; a value below 0x10000 is
// one character, answered upper-cased.
WIN32_API LPSTR WINAPI CharUpperA(LPSTR text);

// The Linux path of a Windows path (for the stand-ins and the host, which
// talk to the file system): "C:\a\b" -> "/a/b", "a\b" -> "a/b", "\a" ->
// "/a"; "C:a" is relative to the current directory (drive C is the only
// one, so its current directory is the process's), "C:" alone is ".".
// 1, or 0 when it does not fit, names another drive or is a network path
// ("\\server\share"). The path is only rewritten, never looked up.
WIN32_API int win32_path_to_host(const char *windows_path, char *buffer, size_t size);
// The Windows path of a Linux path: "/a/b" -> "C:\a\b", "a/b" -> "a\b".
// 1, or 0 when it does not fit.
WIN32_API int win32_path_from_host(const char *host_path, char *buffer, size_t size);
// From now on, every file call whose path comes to the Linux path from
// (exactly as written, after the rewriting above) acts on the Linux path
// to instead: a host keeps a file that its module finds by a fixed name
// somewhere else. A later call replaces the one before; from null or
// empty ends it. Safe while other threads make file calls.
WIN32_API void win32_path_redirect(const char *from, const char *to);
