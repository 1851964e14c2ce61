// The clipboard (text only) and the global memory blocks it is handed.
#pragma once

#include "types.h"

#define GMEM_FIXED 0x0000
#define GMEM_MOVEABLE 0x0002
#define GMEM_ZEROINIT 0x0040
#define GMEM_DDESHARE 0x2000
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)

#define CF_TEXT 1

// A block of size bytes (zeroed with GMEM_ZEROINIT), null on failure.
// GMEM_MOVEABLE blocks are reached through GlobalLock.
WIN32_API HGLOBAL WINAPI GlobalAlloc(UINT flags, size_t size);
// The block's address (counting one lock), null for an invalid handle.
WIN32_API LPVOID WINAPI GlobalLock(HGLOBAL block);
// TRUE while the block is still locked, FALSE when this was the last lock
// (GetLastError is then NO_ERROR) or the handle is invalid.
WIN32_API BOOL WINAPI GlobalUnlock(HGLOBAL block);
WIN32_API size_t WINAPI GlobalSize(HGLOBAL block);
// Null on success, the handle when it is not a block.
WIN32_API HGLOBAL WINAPI GlobalFree(HGLOBAL block);

// One thread opens the clipboard at a time (FALSE while another holds it).
WIN32_API BOOL WINAPI OpenClipboard(HWND owner);
WIN32_API BOOL WINAPI CloseClipboard(void);
// Frees what the clipboard holds; only while opened by the calling thread.
WIN32_API BOOL WINAPI EmptyClipboard(void);
// Only CF_TEXT is kept. The clipboard owns the block from then on and
// frees the one it held before. Answers the block, null on failure.
WIN32_API HANDLE WINAPI SetClipboardData(UINT format, HANDLE block);
// The clipboard's block for the format (still owned by the clipboard), or
// null; only while opened.
WIN32_API HANDLE WINAPI GetClipboardData(UINT format);
WIN32_API BOOL WINAPI IsClipboardFormatAvailable(UINT format);
