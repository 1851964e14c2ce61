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
#define ERROR_ACCESS_DENIED 5
#define ERROR_INVALID_HANDLE 6
#define ERROR_NOT_ENOUGH_MEMORY 8
#define ERROR_NO_MORE_FILES 18
#define ERROR_INVALID_PARAMETER 87
#define ERROR_INSUFFICIENT_BUFFER 122
#define ERROR_MOD_NOT_FOUND 126
#define ERROR_PROC_NOT_FOUND 127
#define ERROR_ALREADY_EXISTS 183
#define ERROR_ENVVAR_NOT_FOUND 203
#define ERROR_DLL_INIT_FAILED 1114
#define ERROR_RESOURCE_NAME_NOT_FOUND 1814

// ---- Critical sections (recursive locks) ----------------------------------
// Opaque storage large enough for the host's recursive mutex.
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

// Milliseconds since the system started, wrapping at 2^32.
WIN32_API DWORD WINAPI GetTickCount(void);
// Sleep(0) gives up the rest of the time slice.
WIN32_API void WINAPI Sleep(DWORD milliseconds);
WIN32_API void WINAPI GetLocalTime(LPSYSTEMTIME st);

// ---- Environment and process --------------------------------------------
// Length copied (without terminator); the needed size (with terminator)
// when the buffer is too small; 0 with ERROR_ENVVAR_NOT_FOUND when unset.
WIN32_API DWORD WINAPI GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size);
WIN32_API BOOL WINAPI SetEnvironmentVariableA(LPCSTR name, LPCSTR value);
WIN32_API __attribute__((noreturn)) void WINAPI ExitProcess(UINT exit_code);
WIN32_API DWORD WINAPI GetCurrentThreadId(void);
WIN32_API DWORD WINAPI GetCurrentProcessId(void);

// ---- Loader -----------------------------------------------------------------
// Opens the file (a Windows path, or a plain name searched for as Windows
// does), then calls its entry routine with DLL_PROCESS_ATTACH; a library
// whose entry answers 0 is closed again and the load fails (null).
// Loading a library that is already loaded only counts a reference.
WIN32_API HMODULE WINAPI LoadLibraryA(LPCSTR file_name);
// Drops a reference; the last one calls the entry routine with
// DLL_PROCESS_DETACH and closes the file.
WIN32_API BOOL WINAPI FreeLibrary(HMODULE module);
// name is a text or, below 0x10000, an ordinal (MAKEINTRESOURCEA).
WIN32_API FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR name);
// null: the main program's handle.
WIN32_API HMODULE WINAPI GetModuleHandleA(LPCSTR module_name);
WIN32_API DWORD WINAPI GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size);

// ---- Resources ----------------------------------------------------------------
#define RT_STRING MAKEINTRESOURCEA(6)
#define RT_DIALOG MAKEINTRESOURCEA(5)
#define RT_VERSION MAKEINTRESOURCEA(16)

// Finds a resource of the module (RT_DIALOG by name or id, RT_VERSION id 1).
WIN32_API HRSRC WINAPI FindResourceA(HMODULE module, LPCSTR name, LPCSTR type);
WIN32_API HGLOBAL WINAPI LoadResource(HMODULE module, HRSRC resource);
// The resource's data: a win32_dialog_template or a win32_version_info.
WIN32_API LPVOID WINAPI LockResource(HGLOBAL resource);
// The module's string table (LoadStringA is declared with USER).
WIN32_API const win32_string_resource *win32_find_string(HMODULE module, UINT id);
