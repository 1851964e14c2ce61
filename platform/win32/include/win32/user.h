// USER and GDI: window classes, windows and dialogs, controls, messages,
// string resources and message boxes. The window table lives in this one
// shared library, so windows made by the host are known to the module.
//
// The stand-in has no display. Windows are records in one process-wide
// table guarded by one lock; every call here may come from any thread and
// none of them waits for another thread to pump messages: SendMessageA
// calls the window procedure on the calling thread, without holding the
// table's lock. Only PostMessageA and the modal loop of DialogBoxParamA use
// the per-thread message queues. See docs/dialogs.md for the model (screen,
// dialog units, fonts) and for driving dialogs from tests.
#pragma once

#include "types.h"

typedef LRESULT(CALLBACK *WNDPROC)(HWND, UINT, WPARAM, LPARAM);
typedef INT_PTR(CALLBACK *DLGPROC)(HWND, UINT, WPARAM, LPARAM);
typedef BOOL(CALLBACK *WNDENUMPROC)(HWND, LPARAM);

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
struct SIZE {
  LONG cx, cy;
};

// What WM_CREATE (and WM_NCCREATE) carry in lparam.
struct CREATESTRUCTA {
  LPVOID lpCreateParams;
  HINSTANCE hInstance;
  HMENU hMenu;
  HWND hwndParent;
  int cy, cx, y, x;
  LONG style;
  LPCSTR lpszName;
  LPCSTR lpszClass;
  DWORD dwExStyle;
};

struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
};
typedef MSG *LPMSG;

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
#define WS_EX_CLIENTEDGE 0x00000200L
#define CW_USEDEFAULT ((int)0x80000000)

// Dialog styles
#define DS_SETFONT 0x40L
#define DS_MODALFRAME 0x80L
#define DS_CENTER 0x0800L

// Static control styles
#define SS_LEFT 0x00000000L
#define SS_CENTER 0x00000001L
#define SS_RIGHT 0x00000002L
#define SS_ETCHEDFRAME 0x00000012L
#define SS_TYPEMASK 0x0000001FL

// Messages
#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_ENABLE 0x000A
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_GETTEXTLENGTH 0x000E
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_QUIT 0x0012
#define WM_SHOWWINDOW 0x0018
#define WM_SETFONT 0x0030
#define WM_GETFONT 0x0031
#define WM_NCCREATE 0x0081
#define WM_NCDESTROY 0x0082
#define WM_KEYDOWN 0x0100
#define WM_CHAR 0x0102
#define WM_INITDIALOG 0x0110
#define WM_COMMAND 0x0111
#define WM_CUT 0x0300
#define WM_COPY 0x0301
#define WM_PASTE 0x0302
#define WM_CLEAR 0x0303
#define WM_USER 0x0400

// ShowWindow
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_SHOW 5

// GetWindow
#define GW_HWNDFIRST 0
#define GW_HWNDLAST 1
#define GW_HWNDNEXT 2
#define GW_HWNDPREV 3
#define GW_OWNER 4
#define GW_CHILD 5

// GetWindowLong / SetWindowLong indexes. Dialog windows keep their
// dialog procedure, message result and user value at DWLP_*.
#define GWL_WNDPROC (-4)
#define GWLP_WNDPROC (-4)
#define GWLP_HINSTANCE (-6)
#define GWLP_HWNDPARENT (-8)
#define GWL_ID (-12)
#define GWLP_ID (-12)
#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)
#define GWLP_USERDATA (-21)
#define DWLP_MSGRESULT 0
#define DWLP_DLGPROC 8
#define DWLP_USER 16
#define DLGWINDOWEXTRA 30

// System colours
#define COLOR_WINDOW 5
#define COLOR_WINDOWTEXT 8
#define COLOR_HIGHLIGHT 13
#define COLOR_HIGHLIGHTTEXT 14
#define COLOR_BTNFACE 15
#define COLOR_GRAYTEXT 17
#define COLOR_BTNTEXT 18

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
#define MB_DEFBUTTON2 0x00000100L
// Virtual keys (WM_KEYDOWN, win32_drive_key).
#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_RETURN 0x0D
#define VK_SHIFT 0x10
#define VK_ESCAPE 0x1B
#define VK_PRIOR 0x21
#define VK_NEXT 0x22
#define VK_END 0x23
#define VK_HOME 0x24
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28
#define VK_DELETE 0x2E
#define IDOK 1
#define IDCANCEL 2
#define IDYES 6
#define IDNO 7

// PeekMessage
#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001

// Errors of this area
#define ERROR_INVALID_WINDOW_HANDLE 1400
#define ERROR_CANNOT_FIND_WND_CLASS 1407
#define ERROR_CLASS_ALREADY_EXISTS 1410
#define ERROR_CLASS_DOES_NOT_EXIST 1411
#define ERROR_CLASS_HAS_WINDOWS 1412
#define ERROR_CONTROL_ID_NOT_FOUND 1421
#define ERROR_CLIPBOARD_NOT_OPEN 1418

// ---- Classes -------------------------------------------------------------
// A class atom, 0 on failure (for instance a class name already registered
// by the same instance: ERROR_CLASS_ALREADY_EXISTS). The class keeps a copy
// of the name; extra byte counts, brush and cursor are kept as given.
WIN32_API WORD WINAPI RegisterClassA(const WNDCLASSA *wc);
// TRUE when the class of that instance was removed; FALSE when it does not
// exist or still has windows.
WIN32_API BOOL WINAPI UnregisterClassA(LPCSTR class_name, HINSTANCE instance);
// TRUE and the class's fields (name pointer: the class's own copy).
WIN32_API BOOL WINAPI GetClassInfoA(HINSTANCE instance, LPCSTR class_name, WNDCLASSA *wc);
// Length of the class name copied (at most size-1 characters), 0 for an
// invalid window.
WIN32_API int WINAPI GetClassNameA(HWND window, LPSTR buffer, int size);

// ---- Windows -------------------------------------------------------------
// The default procedures. DefDlgProcA calls the dialog procedure of a
// dialog window and handles what it leaves (WM_CLOSE becomes IDCANCEL);
// for a window that is not a dialog it behaves as DefWindowProcA.
WIN32_API LRESULT WINAPI DefDlgProcA(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
WIN32_API LRESULT WINAPI DefWindowProcA(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
// Creates a window of a class of instance (or a system class: STATIC,
// BUTTON, EDIT, LISTBOX, COMBOBOX). For WS_CHILD, parent is the parent
// and menu_or_id the control id, coordinates relative to the parent's
// client area; otherwise parent is the owner and coordinates are screen
// coordinates (CW_USEDEFAULT gives 0). The procedure receives WM_NCCREATE
// and WM_CREATE; -1 from WM_CREATE (or FALSE from WM_NCCREATE) destroys the
// window again and answers null. Null also for an unknown class.
WIN32_API HWND WINAPI CreateWindowExA(DWORD ex_style, LPCSTR class_name, LPCSTR title, DWORD style, int x, int y,
                                      int width, int height, HWND parent, HMENU menu_or_id, HINSTANCE instance,
                                      LPVOID param);
// Destroys the window, its children and the windows it owns (WM_DESTROY,
// then WM_NCDESTROY to each). A destroyed handle is never valid again.
WIN32_API BOOL WINAPI DestroyWindow(HWND window);
WIN32_API BOOL WINAPI IsWindow(HWND window);
WIN32_API BOOL WINAPI ShowWindow(HWND window, int command);
WIN32_API BOOL WINAPI IsWindowVisible(HWND window);
WIN32_API BOOL WINAPI EnableWindow(HWND window, BOOL enable);
WIN32_API BOOL WINAPI IsWindowEnabled(HWND window);
WIN32_API BOOL WINAPI UpdateWindow(HWND window);
WIN32_API BOOL WINAPI InvalidateRect(HWND window, const RECT *rect, BOOL erase);

// ---- Texts -----------------------------------------------------------------
// Safe from any thread at any time (the panel's labels are set by worker
// threads while the host's thread may never pump messages).
WIN32_API BOOL WINAPI SetWindowTextA(HWND window, LPCSTR text);
// Characters copied (at most size-1, always terminated when size > 0).
WIN32_API int WINAPI GetWindowTextA(HWND window, LPSTR buffer, int size);
WIN32_API int WINAPI GetWindowTextLengthA(HWND window);
WIN32_API BOOL WINAPI SetDlgItemTextA(HWND dialog, int id, LPCSTR text);
WIN32_API UINT WINAPI GetDlgItemTextA(HWND dialog, int id, LPSTR buffer, int size);
WIN32_API BOOL WINAPI SetDlgItemInt(HWND dialog, int id, UINT value, BOOL is_signed);
WIN32_API UINT WINAPI GetDlgItemInt(HWND dialog, int id, BOOL *translated, BOOL is_signed);

// ---- Tree ------------------------------------------------------------------
// The first child (in creation order) with that control id, or null.
WIN32_API HWND WINAPI GetDlgItem(HWND dialog, int id);
// Whether a key is held while a key press is handled: negative (the high
// bit set) for VK_SHIFT during a win32_drive_key with shift on the
// dialog's thread; 0 otherwise (no keyboard is attached).
WIN32_API SHORT WINAPI GetKeyState(int key);
// The next (or with previous the preceding) child of the dialog, in
// creation order and round the end, that is visible, enabled and has
// WS_TABSTOP; control null starts from the first (previous: the last).
// control itself when it is the only one; null when there is none.
WIN32_API HWND WINAPI GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous);
WIN32_API int WINAPI GetDlgCtrlID(HWND window);
// The parent of a child window, the owner of any other window; null when
// there is none.
WIN32_API HWND WINAPI GetParent(HWND window);
WIN32_API HWND WINAPI GetWindow(HWND window, UINT command);
WIN32_API BOOL WINAPI IsChild(HWND parent, HWND window);
// Calls proc for every descendant (children, then each child's own
// children right after it) until proc answers FALSE. The descendants are
// listed before the first call, so proc may create or destroy windows.
WIN32_API BOOL WINAPI EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM lparam);
// The desktop: a window of class "#32769" covering the fixed screen.
WIN32_API HWND WINAPI GetDesktopWindow(void);
// The first top-level window with that class and/or title (null matches any).
WIN32_API HWND WINAPI FindWindowA(LPCSTR class_name, LPCSTR title);

// ---- Geometry ----------------------------------------------------------------
// The screen is 1024 x 768 pixels. Windows have no non-client area: the
// client rectangle is (0, 0, width, height) of the window rectangle.
#define WIN32_SCREEN_WIDTH 1024
#define WIN32_SCREEN_HEIGHT 768
// Screen coordinates.
WIN32_API BOOL WINAPI GetWindowRect(HWND window, LPRECT rect);
WIN32_API BOOL WINAPI GetClientRect(HWND window, LPRECT rect);
// x, y relative to the parent's client area for a child, screen
// coordinates otherwise. Sends WM_MOVE and WM_SIZE.
WIN32_API BOOL WINAPI MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);
WIN32_API BOOL WINAPI ScreenToClient(HWND window, POINT *point);
WIN32_API BOOL WINAPI ClientToScreen(HWND window, POINT *point);

// ---- Window data ---------------------------------------------------------------
WIN32_API LONG WINAPI GetWindowLongA(HWND window, int index);
WIN32_API LONG WINAPI SetWindowLongA(HWND window, int index, LONG value);
WIN32_API LONG_PTR WINAPI GetWindowLongPtrA(HWND window, int index);
WIN32_API LONG_PTR WINAPI SetWindowLongPtrA(HWND window, int index, LONG_PTR value);

// ---- Messages ------------------------------------------------------------------
// Calls the window's procedure on the calling thread and answers its
// result; 0 for an invalid window.
WIN32_API LRESULT WINAPI SendMessageA(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
WIN32_API LRESULT WINAPI SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wparam, LPARAM lparam);
WIN32_API LRESULT WINAPI CallWindowProcA(WNDPROC proc, HWND window, UINT message, WPARAM wparam, LPARAM lparam);
// Queues the message for the thread that created the window (a null window:
// the calling thread); it is dispatched by that thread's message loop.
WIN32_API BOOL WINAPI PostMessageA(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
WIN32_API BOOL WINAPI PostThreadMessageA(DWORD thread_id, UINT message, WPARAM wparam, LPARAM lparam);
WIN32_API void WINAPI PostQuitMessage(int exit_code);
// Waits for the calling thread's next message: FALSE for WM_QUIT, TRUE
// otherwise.
WIN32_API BOOL WINAPI GetMessageA(LPMSG msg, HWND window, UINT first, UINT last);
WIN32_API BOOL WINAPI PeekMessageA(LPMSG msg, HWND window, UINT first, UINT last, UINT remove);
WIN32_API BOOL WINAPI TranslateMessage(const MSG *msg);
WIN32_API LRESULT WINAPI DispatchMessageA(const MSG *msg);

// ---- Focus ---------------------------------------------------------------------
// One keyboard focus for the process (there is one keyboard). SetFocus
// sends WM_KILLFOCUS to the old window and WM_SETFOCUS to the new one and
// answers the old one.
WIN32_API HWND WINAPI SetFocus(HWND window);
WIN32_API HWND WINAPI GetFocus(void);

// ---- Dialogs -------------------------------------------------------------------
// Dialog units become pixels with the base units of the dialog's font:
// x pixels = x units * base_x / 4, y pixels = y units * base_y / 8 (rounded).
// "MS Sans Serif" 8 point has the base units 6 x 13; see user_gdi.h for the
// font model. A dialog without DS_SETFONT uses the system font (7 x 16).
//
// A modeless dialog from the template "name" (or MAKEINTRESOURCEA id) of
// instance's resources. The dialog window has the template's class (the
// system dialog class when it names none), so that class's procedure gets
// WM_CREATE; then the controls are made in template order with their ids,
// texts, styles and rectangles, each gets WM_SETFONT with the dialog font,
// and the dialog procedure gets WM_INITDIALOG with init_param (when it
// answers nonzero the focus goes to the first WS_TABSTOP control). A
// template with WS_VISIBLE is then shown. Null when the template or the
// class is missing.
WIN32_API HWND WINAPI CreateDialogParamA(HINSTANCE instance, LPCSTR template_name, HWND parent, DLGPROC proc,
                                         LPARAM init_param);
struct win32_dialog_template;
WIN32_API HWND WINAPI CreateDialogIndirectParamA(HINSTANCE instance, const win32_dialog_template *dialog,
                                                 HWND parent, DLGPROC proc, LPARAM init_param);
// Runs a modal dialog on the calling thread: creates it as above with the
// owner, disables the owner, shows the dialog and dispatches the thread's
// messages until EndDialog; then destroys the dialog, enables the owner
// again and answers the EndDialog result. -1 when the dialog cannot be made.
WIN32_API INT_PTR WINAPI DialogBoxParamA(HINSTANCE instance, LPCSTR template_name, HWND owner, DLGPROC proc,
                                         LPARAM init_param);
WIN32_API INT_PTR WINAPI DialogBoxIndirectParamA(HINSTANCE instance, const win32_dialog_template *dialog,
                                                 HWND owner, DLGPROC proc, LPARAM init_param);
// Marks a modal dialog as ended with result (its loop ends after the
// current message); from any thread. FALSE for an invalid window.
WIN32_API BOOL WINAPI EndDialog(HWND dialog, INT_PTR result);
WIN32_API BOOL WINAPI MapDialogRect(HWND dialog, LPRECT rect);
WIN32_API LONG WINAPI GetDialogBaseUnits(void);

// ---- Resources and messages to the user ------------------------------------------
// Copies string id of instance's string table (at most size-1 characters,
// terminated); the length, 0 when there is no such string.
WIN32_API int WINAPI LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int size);
// The system arrow cursor (instance null, IDC_ARROW); null otherwise.
WIN32_API HCURSOR WINAPI LoadCursorA(HINSTANCE instance, LPCSTR name);
// Without a display: writes "caption: text" as one line to standard error
// and answers the default button, as if a person pressed it: the first
// (IDOK, IDYES for MB_YESNO), or the second with MB_DEFBUTTON2 (IDCANCEL,
// IDNO). A front end that shows boxes to a person registers itself with
// win32_set_message_box_hook (drive.h) and answers instead. The last
// message box is kept for tests (win32_last_message_box, drive.h).
WIN32_API int WINAPI MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

#include "user_controls.h"
#include "user_gdi.h"
#include "user_clipboard.h"
#include "user_sound.h"
#include "drive.h"
