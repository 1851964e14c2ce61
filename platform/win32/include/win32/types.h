// Basic Win32 types and constants, sized for x86_64 Linux.
// Values that Windows keeps at 32 bits (DWORD, BOOL, LONG) stay 32 bits;
// handles that are addresses become pointer-sized.
#pragma once

#include <cstddef>
#include <cstdint>

#define WINAPI
#define CALLBACK
#define APIENTRY
// C linkage keeps the plain symbol name, so these functions cannot be overloaded; default
// visibility exports them even under -fvisibility=hidden.
#define WIN32_API extern "C" __attribute__((visibility("default")))

typedef int BOOL;
typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
// Not long, which is 64 bits wide on x86_64 Linux.
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef int INT;
typedef unsigned int UINT;
typedef short SHORT;
typedef unsigned short USHORT;
typedef char CHAR;
typedef unsigned char UCHAR;
typedef char *LPSTR;
typedef const char *LPCSTR;
typedef void *LPVOID;
typedef const void *LPCVOID;
typedef DWORD *LPDWORD;
typedef BOOL *LPBOOL;
typedef intptr_t INT_PTR;
typedef uintptr_t UINT_PTR;
typedef intptr_t LONG_PTR;
typedef uintptr_t ULONG_PTR;
typedef uintptr_t DWORD_PTR;
typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;
typedef LONG_PTR LRESULT;
typedef DWORD COLORREF;
typedef void *HANDLE;

// A distinct struct per handle makes the compiler reject an HWND passed as an HFONT.
#define DECLARE_WIN32_HANDLE(name) struct name##__; typedef struct name##__ *name
DECLARE_WIN32_HANDLE(HINSTANCE);
typedef HINSTANCE HMODULE;
DECLARE_WIN32_HANDLE(HWND);
DECLARE_WIN32_HANDLE(HFONT);
DECLARE_WIN32_HANDLE(HBRUSH);
DECLARE_WIN32_HANDLE(HDC);
DECLARE_WIN32_HANDLE(HMENU);
DECLARE_WIN32_HANDLE(HICON);
DECLARE_WIN32_HANDLE(HRSRC);
typedef HICON HCURSOR;
typedef void *HGDIOBJ;
typedef void *HGLOBAL;

// In C++ the empty list means no parameters, so cast to the real signature before calling.
typedef INT_PTR (*FARPROC)();

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif
#define MAX_PATH 260
// All 64 bits set, so a null test does not catch it.
#define INVALID_HANDLE_VALUE ((HANDLE)(LONG_PTR)-1)

#define LOWORD(l) ((WORD)(((DWORD_PTR)(l)) & 0xffff))
#define HIWORD(l) ((WORD)((((DWORD_PTR)(l)) >> 16) & 0xffff))
#define MAKELONG(a, b) ((LONG)(((WORD)(((DWORD_PTR)(a)) & 0xffff)) | ((DWORD)((WORD)(((DWORD_PTR)(b)) & 0xffff))) << 16))
// The DWORD step stops sign extension: MAKEWPARAM(0, 0x8000) is 0x80000000, not
// 0xFFFFFFFF80000000.
#define MAKEWPARAM(l, h) ((WPARAM)(DWORD)MAKELONG(l, h))
#define MAKELPARAM(l, h) ((LPARAM)(DWORD)MAKELONG(l, h))
#define MAKEINTRESOURCEA(i) ((LPSTR)((ULONG_PTR)((WORD)(i))))
// Also true for null, which reads as id 0.
#define IS_INTRESOURCE(p) ((((ULONG_PTR)(p)) >> 16) == 0)
// Red is the lowest byte: RGB(1, 2, 3) is 0x030201.
#define RGB(r, g, b) ((COLORREF)(((BYTE)(r) | ((WORD)((BYTE)(g)) << 8)) | (((DWORD)(BYTE)(b)) << 16)))
