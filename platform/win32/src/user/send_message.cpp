// SendMessageA and the default window procedure.
#include "user_internal.h"

using namespace hwin32::user;

namespace hwin32::user {

// The parent and id are copied out under the lock and the message is sent after the guard's scope
// ends, since SendMessageA takes the same non-recursive mutex. A control that is gone or lacks
// WS_CHILD notifies nobody.
void notify_parent(HWND control, int code) {
  HWND parent;
  int id;
  {
    window_table &t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    window_record *record = find_locked(control);
    if (!record || !(record->style & WS_CHILD)) return;
    parent = record->parent;
    id = record->id;
  }
  // The id travels in the low word and the code in the high word: id 5 with code 1 arrives as
  // 0x10005.
  SendMessageA(parent, WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(control));
}

}  // namespace hwin32::user

// Runs the procedure directly on the calling thread, with no queue involved. Only the pointer is
// read under the lock, so the procedure is free to send further messages or destroy its own
// window.
WIN32_API LRESULT WINAPI SendMessageA(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  WNDPROC proc;
  {
    window_table &t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    window_record *record = find_or_fail_locked(window);
    if (!record) return 0;
    proc = record->proc;
  }
  return proc ? proc(window, message, wparam, lparam) : 0;
}

WIN32_API LRESULT WINAPI SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wparam, LPARAM lparam) {
  HWND item = GetDlgItem(dialog, id);
  return item ? SendMessageA(item, message, wparam, lparam) : 0;
}

WIN32_API LRESULT WINAPI CallWindowProcA(WNDPROC proc, HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  return proc ? proc(window, message, wparam, lparam) : 0;
}

WIN32_API LRESULT WINAPI DefWindowProcA(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_NCCREATE: return TRUE;
    // Answered before the lock below is taken, because DestroyWindow locks the table itself and
    // would deadlock.
    case WM_CLOSE: DestroyWindow(window); return 0;
    default: break;
  }
  window_table &t = table();
  std::lock_guard<std::mutex> guard(t.lock);
  window_record *record = find_locked(window);
  if (!record) return 0;
  switch (message) {
    case WM_SETTEXT:
      record->text = lparam ? reinterpret_cast<const char *>(lparam) : "";
      return TRUE;
    case WM_GETTEXT: return copy_text(record->text, reinterpret_cast<char *>(lparam), static_cast<int>(wparam));
    case WM_GETTEXTLENGTH: return static_cast<LRESULT>(record->text.size());
    case WM_SETFONT: record->font = reinterpret_cast<HFONT>(wparam); return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(record->font);
    default: return 0;
  }
}
