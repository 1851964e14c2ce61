// USER and GDI: window classes, windows and dialogs, controls, messages,
// string resources and message boxes. The window table lives in this one
// shared library, so windows made by the host are known to the module.
#pragma once

#include "types.h"

typedef LRESULT(CALLBACK *WNDPROC)(HWND, UINT, WPARAM, LPARAM);
typedef INT_PTR(CALLBACK *DLGPROC)(HWND, UINT, WPARAM, LPARAM);

struct WNDCLASSA {
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCSTR lpszMenuName;
  LPCSTR lpszClassName;
};

struct RECT {
  LONG left, top, right, bottom;
};
typedef RECT *LPRECT;
struct POINT {
  LONG x, y;
};

// Class styles
#define CS_VREDRAW 0x0001
#define CS_HREDRAW 0x0002
#define CS_DBLCLKS 0x0008

// Window styles
#define WS_OVERLAPPED 0x00000000L
#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_VISIBLE 0x10000000L
#define WS_DISABLED 0x08000000L
#define WS_CAPTION 0x00C00000L
#define WS_BORDER 0x00800000L
#define WS_DLGFRAME 0x00400000L
#define WS_VSCROLL 0x00200000L
#define WS_HSCROLL 0x00100000L
#define WS_SYSMENU 0x00080000L
#define WS_THICKFRAME 0x00040000L
#define WS_GROUP 0x00020000L
#define WS_TABSTOP 0x00010000L
#define WS_OVERLAPPEDWINDOW 0x00CF0000L

// Dialog styles
#define DS_SETFONT 0x40L
#define DS_MODALFRAME 0x80L
#define DS_CENTER 0x0800L

// Static control styles
#define SS_LEFT 0x00000000L
#define SS_CENTER 0x00000001L
#define SS_RIGHT 0x00000002L
#define SS_ETCHEDFRAME 0x00000012L

// Messages
#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_SIZE 0x0005
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_GETTEXTLENGTH 0x000E
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_QUIT 0x0012
#define WM_SETFONT 0x0030
#define WM_GETFONT 0x0031
#define WM_INITDIALOG 0x0110
#define WM_COMMAND 0x0111
#define WM_USER 0x0400

// ShowWindow
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_SHOW 5

// System colours
#define COLOR_WINDOW 5

// Cursors
#define IDC_ARROW MAKEINTRESOURCEA(32512)

// MessageBox
#define MB_OK 0x00000000L
#define MB_OKCANCEL 0x00000001L
#define MB_YESNO 0x00000004L
#define MB_ICONHAND 0x00000010L
#define MB_ICONQUESTION 0x00000020L
#define MB_ICONEXCLAMATION 0x00000030L
#define MB_ICONASTERISK 0x00000040L
#define IDOK 1
#define IDCANCEL 2
#define IDYES 6
#define IDNO 7

// A class atom, 0 on failure (for instance a class name already registered
// by the same instance).
WIN32_API WORD WINAPI RegisterClassA(const WNDCLASSA *wc);
WIN32_API BOOL WINAPI UnregisterClassA(LPCSTR class_name, HINSTANCE instance);
WIN32_API LRESULT WINAPI DefDlgProcA(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
WIN32_API LRESULT WINAPI DefWindowProcA(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
WIN32_API HWND WINAPI CreateWindowExA(DWORD ex_style, LPCSTR class_name, LPCSTR title, DWORD style, int x, int y,
                                      int width, int height, HWND parent, HMENU menu_or_id, HINSTANCE instance,
                                      LPVOID param);
WIN32_API BOOL WINAPI DestroyWindow(HWND window);
// A modeless dialog from the template "name" of instance's resources.
WIN32_API HWND WINAPI CreateDialogParamA(HINSTANCE instance, LPCSTR template_name, HWND parent, DLGPROC proc,
                                         LPARAM init_param);
WIN32_API BOOL WINAPI SetWindowTextA(HWND window, LPCSTR text);
WIN32_API int WINAPI GetWindowTextA(HWND window, LPSTR buffer, int size);
WIN32_API BOOL WINAPI SetDlgItemTextA(HWND dialog, int id, LPCSTR text);
WIN32_API UINT WINAPI GetDlgItemTextA(HWND dialog, int id, LPSTR buffer, int size);
WIN32_API HWND WINAPI GetDlgItem(HWND dialog, int id);
WIN32_API BOOL WINAPI ShowWindow(HWND window, int command);
WIN32_API BOOL WINAPI IsWindow(HWND window);
WIN32_API LRESULT WINAPI SendMessageA(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
WIN32_API int WINAPI LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int size);
WIN32_API HCURSOR WINAPI LoadCursorA(HINSTANCE instance, LPCSTR name);
// Without a display: writes caption and text to standard error, answers IDOK.
WIN32_API int WINAPI MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
