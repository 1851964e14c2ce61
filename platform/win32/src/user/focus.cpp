// The keyboard focus: one for the process.
#include "user_internal.h"

using namespace hwin32::user;

WIN32_API HWND WINAPI SetFocus(HWND window) {
  HWND old;
  {
    window_table &t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    if (window && !find_or_fail_locked(window)) return nullptr;
    old = t.focus;
    if (old == window) return old;
    t.focus = window;
  }
  // The scope above has released the table lock, which is not recursive, so a window procedure may
  // call SetFocus or GetFocus from these messages. By then GetFocus already answers the new
  // window.
  if (old) SendMessageA(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(window), 0);
  if (window) SendMessageA(window, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
  return old;
}

WIN32_API HWND WINAPI GetFocus(void) {
  window_table &t = table();
  std::lock_guard<std::mutex> guard(t.lock);
  return t.focus;
}
