// The C run-time's Windows behaviour, for what the standard library cannot
// give on Linux: Windows paths, text-mode streams (LF written as CR LF, CR LF
// read back as LF), low-level handles, the current drive, the PATH search and
// thread start with a stack size. Streams are ordinary FILE objects: read,
// write and close them with the standard library.
#pragma once

#include <cstdio>
#include <ctime>
#include "types.h"

// fopen with a Windows path. Mode letters as on Windows: r w a, +, b for
// binary, t (or neither) for text, x for exclusive creation; the hint
// letters c n N S R T D are accepted and ignored. "a" and "a+" write at the
// end of the file whatever the position. Null (errno set, EINVAL for a bad
// mode) on failure. fseek on a text stream takes positions on disk (CR LF
// counts two); ftell in the middle of reading a text stream is only
// approximate, as the read-ahead is counted after translation.
WIN32_API FILE *crt_fopen(const char *path, const char *mode);
// fdopen over a handle of crt_open; same mode letters. The stream owns the
// handle from then on (fclose closes it).
WIN32_API FILE *crt_fdopen(int handle, const char *mode);

#define CRT_O_RDONLY 0x0000
#define CRT_O_WRONLY 0x0001
#define CRT_O_RDWR 0x0002
#define CRT_O_APPEND 0x0008
#define CRT_O_CREAT 0x0100
#define CRT_O_TRUNC 0x0200
#define CRT_O_EXCL 0x0400
#define CRT_O_TEXT 0x4000
#define CRT_O_BINARY 0x8000
#define CRT_SH_DENYRW 0x10
#define CRT_SH_DENYWR 0x20
#define CRT_SH_DENYRD 0x30
#define CRT_SH_DENYNO 0x40
#define CRT_S_IREAD 0x0100
#define CRT_S_IWRITE 0x0080

// Low-level handles with the Windows flag values above; -1 on failure
// (errno set). A handle opened without CRT_O_BINARY is a text handle, as
// on Windows: crt_read gives CR LF as LF and crt_write writes LF as CR LF.
// The sharing flags of crt_sopen are accepted and ignored (Linux has no
// share modes). mode matters only for a new file: without CRT_S_IWRITE it
// is created read-only.
WIN32_API int crt_open(const char *path, int flags, int mode);
WIN32_API int crt_sopen(const char *path, int flags, int share, int mode);
WIN32_API int crt_close(int handle);
// Bytes read (0 at end of file) or written, or -1.
WIN32_API int crt_read(int handle, void *buffer, unsigned int count);
WIN32_API int crt_write(int handle, const void *buffer, unsigned int count);
// Writes what the system holds of the handle's file to disk (fsync): 0, or
// -1 (errno EBADF for a handle that is not open).
WIN32_API int crt_commit(int handle);
// Flushes a stream (text or binary, from crt_fopen or crt_fdopen) and then
// commits its file to disk: 0, or -1 (errno set; EBADF for a null stream
// or one not opened on a file).
WIN32_API int crt_fcommit(FILE *stream);

struct crt_stat_record {
  unsigned int dev;  // drive number: 2 for C:
  unsigned long long ino;
  // 0x4000 directory, 0x8000 regular file, plus the permission bits
  // (CRT_S_PERMISSIONS): CRT_S_IREAD/CRT_S_IWRITE are the owner's, the
  // others are the Linux group and other bits.
  unsigned int mode;
  long long size;
  long long mtime;  // seconds since 1970, UTC
  long long atime;  // last access, seconds since 1970, UTC
};
#define CRT_S_IFDIR 0x4000
#define CRT_S_IFREG 0x8000
#define CRT_S_PERMISSIONS 0x01FF
// 0 and the record filled, or -1.
WIN32_API int crt_stat(const char *path, crt_stat_record *st);
// Sets a file's permission bits to mode & CRT_S_PERMISSIONS, in the form
// crt_stat reports them (so a mode read from one file can be given to
// another): 0, or -1. Without CRT_S_IWRITE the owner may not write.
WIN32_API int crt_chmod(const char *path, unsigned int mode);
// Deletes a file (not a directory): 0, or -1.
WIN32_API int crt_remove(const char *path);
// 0, or -1. As on Windows the target must not exist (errno EACCES then);
// MoveFileExA replaces one.
WIN32_API int crt_rename(const char *from, const char *to);
// 0 when the path exists (mode 0) or is accessible as asked (2 write,
// 4 read, 6 both), else -1.
WIN32_API int crt_access(const char *path, int mode);

// The current directory as a Windows path ("C:\work"); null (errno
// ERANGE) when it does not fit. A null buffer: a new block from malloc of
// at least size bytes, which the caller frees.
WIN32_API char *crt_getcwd(char *buffer, int size);
// 0, or -1.
WIN32_API int crt_chdir(const char *path);
// The current drive: 1 = A, 3 = C. Only C: exists.
WIN32_API int crt_getdrive(void);
// Makes a drive current: 0 for drive 3 (C:), -1 for every other drive.
WIN32_API int crt_chdrive(int drive);
// Searches the current directory and then each directory of the
// environment variable env_var for file (an entry of any kind counts);
// the full Windows path goes to buffer (MAX_PATH bytes), or "" when not
// found or when it does not fit. The variable holds ";"-separated Windows
// directories when its value contains a ';' (or is one Windows directory,
// such as "C:\bin"), and ":"-separated Linux directories otherwise, which
// is how PATH looks on Linux.
WIN32_API void crt_searchenv(const char *file, const char *env_var, char *buffer);

// The local time now, for ctime-style texts: 1 and *out filled, 0 on
// failure. Follows the fixed time of win32_debug_set_local_time.
WIN32_API int crt_localtime_now(struct tm *out);
// The ctime text of now, Windows style: "Wed Jan 02 02:03:55 1980\n"
// (25 characters and the terminator). buffer, or null when size < 26.
WIN32_API char *crt_ctime_now(char *buffer, size_t size);
// The same text for a calendar time (seconds since 1970 UTC) in local time.
// buffer, or null when size < 26 or the time has no four-digit year.
WIN32_API char *crt_ctime_text(int64_t time, char *buffer, size_t size);

// Starts a detached thread running start(argument) with the given stack
// size (0: the default; at least PTHREAD_STACK_MIN; in sanitizer builds
// eight times as much and at least 1 MiB). A value naming the thread while
// it runs, or (uintptr_t)-1 on failure.
typedef void (*crt_thread_start)(void *argument);
WIN32_API uintptr_t crt_beginthread(crt_thread_start start, unsigned int stack_size, void *argument);
