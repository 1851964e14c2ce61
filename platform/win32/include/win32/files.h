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

// pattern: a Windows path whose last component may hold '*' and '?',
// matched the Windows way (case-insensitive; "*.*" also matches names
// without a dot). INVALID_HANDLE_VALUE when nothing matches.
WIN32_API HANDLE WINAPI FindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA data);
WIN32_API BOOL WINAPI FindNextFileA(HANDLE search, LPWIN32_FIND_DATAA data);
WIN32_API BOOL WINAPI FindClose(HANDLE search);

WIN32_API BOOL WINAPI FileTimeToLocalFileTime(const FILETIME *utc, LPFILETIME local);
WIN32_API BOOL WINAPI FileTimeToDosDateTime(const FILETIME *time, WORD *dos_date, WORD *dos_time);
WIN32_API BOOL WINAPI FileTimeToSystemTime(const FILETIME *time, LPSYSTEMTIME st);
WIN32_API DWORD WINAPI GetFileAttributesA(LPCSTR path);

// Length of the path written (without terminator), or the size needed.
WIN32_API UINT WINAPI GetWindowsDirectoryA(LPSTR buffer, UINT size);
WIN32_API UINT WINAPI GetSystemDirectoryA(LPSTR buffer, UINT size);

struct SECURITY_ATTRIBUTES;
WIN32_API BOOL WINAPI CreateDirectoryA(LPCSTR path, SECURITY_ATTRIBUTES *security);
WIN32_API BOOL WINAPI RemoveDirectoryA(LPCSTR path);
WIN32_API BOOL WINAPI DeleteFileA(LPCSTR path);

// Upper-cases the text in place and answers it; a value below 0x10000 is
// one character, answered upper-cased.
WIN32_API LPSTR WINAPI CharUpperA(LPSTR text);

// The Linux path of a Windows path (for the stand-ins and the host, which
// talk to the file system): "C:\a\b" -> "/a/b", "a\b" -> "a/b". 0 when it
// does not fit or names another drive.
WIN32_API int win32_path_to_host(const char *windows_path, char *buffer, size_t size);
// The Windows path of a Linux path: "/a/b" -> "C:\a\b".
WIN32_API int win32_path_from_host(const char *host_path, char *buffer, size_t size);
