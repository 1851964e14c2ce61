// Kernel services: errors, synchronisation, time, environment, process,
// the loader and module resources.
#pragma once

#include "types.h"

// ---- Last error (per thread) ---------------------------------------------
WIN32_API DWORD WINAPI GetLastError(void);
WIN32_API void WINAPI SetLastError(DWORD code);

#define ERROR_SUCCESS 0
#define ERROR_FILE_NOT_FOUND 2
#define ERROR_PATH_NOT_FOUND 3
#define ERROR_TOO_MANY_OPEN_FILES 4
#define ERROR_ACCESS_DENIED 5
#define ERROR_INVALID_HANDLE 6
#define ERROR_NOT_ENOUGH_MEMORY 8
#define ERROR_NO_MORE_FILES 18
#define ERROR_DISK_FULL 112
#define ERROR_INVALID_PARAMETER 87
#define ERROR_INSUFFICIENT_BUFFER 122
#define ERROR_INVALID_NAME 123
#define ERROR_MOD_NOT_FOUND 126
#define ERROR_PROC_NOT_FOUND 127
#define ERROR_DIR_NOT_EMPTY 145
#define ERROR_BUSY 170
#define ERROR_ALREADY_EXISTS 183
#define ERROR_BAD_EXE_FORMAT 193
#define ERROR_FILENAME_EXCED_RANGE 206
#define ERROR_DIRECTORY 267
#define ERROR_ENVVAR_NOT_FOUND 203
#define ERROR_NO_MORE_ITEMS 259
#define ERROR_DLL_INIT_FAILED 1114
#define ERROR_RESOURCE_TYPE_NOT_FOUND 1813
#define ERROR_RESOURCE_NAME_NOT_FOUND 1814

// ---- Critical sections (recursive locks) ----------------------------------
// Opaque storage holding a recursive pthread mutex (checked at build time).
struct CRITICAL_SECTION {
  alignas(16) unsigned char opaque[64];
};
typedef CRITICAL_SECTION *LPCRITICAL_SECTION;

WIN32_API void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION cs);
WIN32_API void WINAPI EnterCriticalSection(LPCRITICAL_SECTION cs);
// Nonzero when the calling thread now holds the section (also when it
// already held it); 0 at once when another thread holds it.
WIN32_API BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION cs);
WIN32_API void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION cs);
WIN32_API void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION cs);

// ---- Time -------------------------------------------------------------------
struct SYSTEMTIME {
  WORD wYear, wMonth, wDayOfWeek, wDay, wHour, wMinute, wSecond, wMilliseconds;
};
typedef SYSTEMTIME *LPSYSTEMTIME;

#define INFINITE 0xFFFFFFFFu

// Milliseconds since the system started (CLOCK_MONOTONIC), wrapping at 2^32.
WIN32_API DWORD WINAPI GetTickCount(void);
// Sleep(0) gives up the rest of the time slice; INFINITE never returns.
WIN32_API void WINAPI Sleep(DWORD milliseconds);
// The local wall-clock time, to the millisecond.
WIN32_API void WINAPI GetLocalTime(LPSYSTEMTIME st);

// ---- Environment and process --------------------------------------------
// Names compare without regard to case.
// Length copied (without terminator); the needed size (with terminator)
// when the buffer is too small (nothing copied); 0 with
// ERROR_ENVVAR_NOT_FOUND when unset; 0 with ERROR_SUCCESS and "" when set
// to the empty text.
WIN32_API DWORD WINAPI GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size);
// A null value removes the variable. FALSE with ERROR_INVALID_PARAMETER
// for an empty name or one holding '='.
WIN32_API BOOL WINAPI SetEnvironmentVariableA(LPCSTR name, LPCSTR value);
// Flushes the C streams and ends the process at once: no static
// destructors, no atexit handlers. A parent sees only the low 8 bits.
WIN32_API __attribute__((noreturn)) void WINAPI ExitProcess(UINT exit_code);
WIN32_API DWORD WINAPI GetCurrentThreadId(void);

// ---- Thread-local storage ----------------------------------------------------
// Slots that a library may keep per thread. The values live in this library,
// never in the caller's: a module that is unloaded while its threads still
// run leaves no thread storage of its own behind for the C library (or a
// leak checker) to walk.
#define TLS_OUT_OF_INDEXES 0xFFFFFFFFu
// A free slot, null on every thread; TLS_OUT_OF_INDEXES with
// ERROR_NO_MORE_ITEMS when all are taken.
WIN32_API DWORD WINAPI TlsAlloc(void);
// Gives a slot back. FALSE with ERROR_INVALID_PARAMETER for a slot not
// taken.
WIN32_API BOOL WINAPI TlsFree(DWORD index);
// The calling thread's value; sets ERROR_SUCCESS, as Windows does, so that a
// null value can be told from a failure (null with ERROR_INVALID_PARAMETER).
WIN32_API LPVOID WINAPI TlsGetValue(DWORD index);
// FALSE with ERROR_INVALID_PARAMETER for a slot not taken.
WIN32_API BOOL WINAPI TlsSetValue(DWORD index, LPVOID value);
WIN32_API DWORD WINAPI GetCurrentProcessId(void);

// ---- Loader -----------------------------------------------------------------
// Module handles are opaque values of the loader, not addresses: the low
// 16 bits are always 0x4D5A and the bits above hold a serial number of
// the load (1 for the main program), never reused within the process. So
// a handle is never null, always above 32 and its low 16 bits above 31.
// All loader calls are thread-safe; entry routines run under the loader's
// (recursive) lock.
//
// Opens the file (a Windows path, or a plain name searched for as Windows
// does: the main program's directory, the System directory, the Windows
// directory, the current directory, then each directory of PATH; ".DLL"
// is added to a plain name without extension; names match in any case),
// reads its win32_module_descriptor and calls its entry routine with
// DLL_PROCESS_ATTACH. Null with the last error set when the load fails:
// ERROR_MOD_NOT_FOUND (no such file), ERROR_BAD_EXE_FORMAT (not loadable,
// or no descriptor of its own), ERROR_DLL_INIT_FAILED (the entry answered
// 0; it is then called with DLL_PROCESS_DETACH and the file is closed).
// Loading a library that is already loaded (the same file, or a plain name
// equal to a loaded library's file name) only counts a reference.
WIN32_API HMODULE WINAPI LoadLibraryA(LPCSTR file_name);
// Drops a reference; the last one calls the entry routine with
// DLL_PROCESS_DETACH and closes the file. FALSE with ERROR_MOD_NOT_FOUND
// for an unknown handle; the main program's handle is left alone (TRUE).
WIN32_API BOOL WINAPI FreeLibrary(HMODULE module);
// name is a text or, below 0x10000, an ordinal (MAKEINTRESOURCEA), looked
// up in the module's published export table only; null module: the main
// program. Null with ERROR_PROC_NOT_FOUND when missing, ERROR_MOD_NOT_FOUND
// for an unknown handle.
WIN32_API FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR name);
// null: the main program's handle (its descriptor, if any, is the one of
// WIN32_DEFINE_MAIN_MODULE, exported by the executable itself). A name: the
// loaded library of that file name (any case, ".DLL" optional), or null
// with ERROR_MOD_NOT_FOUND.
WIN32_API HMODULE WINAPI GetModuleHandleA(LPCSTR module_name);
// The module's file as an absolute Windows path: its length, or size with
// the text cut and terminated and ERROR_INSUFFICIENT_BUFFER; 0 with
// ERROR_MOD_NOT_FOUND for an unknown handle.
WIN32_API DWORD WINAPI GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size);

// ---- Resources ----------------------------------------------------------------
#define RT_STRING MAKEINTRESOURCEA(6)
#define RT_DIALOG MAKEINTRESOURCEA(5)
#define RT_VERSION MAKEINTRESOURCEA(16)

// Finds a resource of the module (null: the main program): RT_DIALOG by
// name (any case) or by id (MAKEINTRESOURCEA(n) or "#n", matching a
// template named "#n"), RT_VERSION with id 1. Null with
// ERROR_RESOURCE_NAME_NOT_FOUND or ERROR_RESOURCE_TYPE_NOT_FOUND. The
// handle stays valid while the module is loaded.
WIN32_API HRSRC WINAPI FindResourceA(HMODULE module, LPCSTR name, LPCSTR type);
WIN32_API HGLOBAL WINAPI LoadResource(HMODULE module, HRSRC resource);
// The resource's data: a win32_dialog_template or a win32_version_info,
// owned by the module.
WIN32_API LPVOID WINAPI LockResource(HGLOBAL resource);
// The string of the module's string table with this id (null module: the
// main program), owned by the module; null with
// ERROR_RESOURCE_NAME_NOT_FOUND when absent. (LoadStringA is declared with
// USER.)
WIN32_API const win32_string_resource *win32_find_string(HMODULE module, UINT id);
