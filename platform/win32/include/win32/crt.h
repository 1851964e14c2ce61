// The C run-time's Windows behaviour, for what the standard library cannot
// give on Linux: Windows paths, text-mode streams (LF written as CR LF, CR LF
// read back as LF), low-level handles, the current drive, the PATH search and
// thread start with a stack size. Streams are ordinary FILE objects: read,
// write and close them with the standard library.
#pragma once

#include <cstdio>
#include "types.h"

// fopen with a Windows path. Mode letters as on Windows: r w a, +, b for
// binary, t (or neither) for text. Null on failure.
WIN32_API FILE *crt_fopen(const char *path, const char *mode);
// fdopen over a handle of crt_open; same mode letters.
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

// Low-level handles with the Windows flag values above; -1 on failure.
WIN32_API int crt_open(const char *path, int flags, int mode);
WIN32_API int crt_sopen(const char *path, int flags, int share, int mode);
WIN32_API int crt_close(int handle);
WIN32_API int crt_read(int handle, void *buffer, unsigned int count);
WIN32_API int crt_write(int handle, const void *buffer, unsigned int count);

struct crt_stat_record {
  unsigned int dev;  // drive number: 2 for C:
  unsigned long long ino;
  unsigned int mode;  // 0x4000 directory, 0x8000 regular file
  long long size;
  long long mtime;
};
#define CRT_S_IFDIR 0x4000
#define CRT_S_IFREG 0x8000
// 0 and the record filled, or -1.
WIN32_API int crt_stat(const char *path, crt_stat_record *st);
WIN32_API int crt_remove(const char *path);
WIN32_API int crt_rename(const char *from, const char *to);
// 0 when the path exists (mode 0) or is accessible as asked, else -1.
WIN32_API int crt_access(const char *path, int mode);

// The current directory as a Windows path ("C:\work"); null when it does
// not fit.
WIN32_API char *crt_getcwd(char *buffer, int size);
WIN32_API int crt_chdir(const char *path);
// The current drive: 1 = A, 3 = C. Only C: exists.
WIN32_API int crt_getdrive(void);
// Searches the current directory and then each directory of the
// environment variable env_var (";"-separated Windows paths) for file;
// the full path goes to buffer (MAX_PATH bytes), or "" when not found.
WIN32_API void crt_searchenv(const char *file, const char *env_var, char *buffer);

// Starts a thread running start(argument) with the given stack size
// (0: default). The thread's handle value, or (uintptr_t)-1 on failure.
typedef void (*crt_thread_start)(void *argument);
WIN32_API uintptr_t crt_beginthread(crt_thread_start start, unsigned int stack_size, void *argument);
