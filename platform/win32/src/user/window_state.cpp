// Visibility, enabled state and painting requests.
#include "user_internal.h"

using namespace hwin32::user;

namespace {

// Sets or clears style bits; the old style, or -1 for an invalid window.
long long change_style(HWND window, DWORD set, DWORD clear) {
  window_table &t = table();
  std::lock_guard<std::mutex> guard(t.lock);
  window_record *record = find_or_fail_locked(window);
  if (!record) return -1;
  DWORD old = record->style;
  record->style = (old & ~clear) | set;
  return old;
}

}  // namespace

WIN32_API BOOL WINAPI ShowWindow(HWND window, int command) {
  bool show = command != SW_HIDE;
  // SW_HIDE clears the bit and every other command value only sets it. change_style has released
  // the table's lock by the time it returns, so the message below is sent without it.
  long long old = change_style(window, show ? WS_VISIBLE : 0, show ? 0 : WS_VISIBLE);
  // The old style is a DWORD widened to long long, so even 0x80000000 stays positive and -1 can
  // only mean an unknown window.
  if (old < 0) return FALSE;
  bool was_visible = (old & WS_VISIBLE) != 0;
  if (was_visible != show) SendMessageA(window, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
  return was_visible ? TRUE : FALSE;
}

WIN32_API BOOL WINAPI IsWindowVisible(HWND window) {
  window_table &t = table();
  std::lock_guard<std::mutex> guard(t.lock);
  // A child counts as visible only if its whole chain of parents is; the walk ends at the first
  // window without WS_CHILD.
  for (window_record *record = find_locked(window); record;
       record = (record->style & WS_CHILD) ? find_locked(record->parent) : nullptr) {
    if (!(record->style & WS_VISIBLE)) return FALSE;
  }
  // The loop body never runs for an unknown handle, so this second lookup turns that case into
  // FALSE.
  return find_locked(window) != nullptr;
}

WIN32_API BOOL WINAPI EnableWindow(HWND window, BOOL enable) {
  long long old = change_style(window, enable ? 0 : WS_DISABLED, enable ? WS_DISABLED : 0);
  if (old < 0) return FALSE;
  bool was_disabled = (old & WS_DISABLED) != 0;
  // WS_DISABLED is the inverse of enable, so equal values mean a change: disabled before (true)
  // and enabling now (true) sends WM_ENABLE. The cast makes any nonzero BOOL compare as true.
  if (was_disabled == static_cast<bool>(enable)) SendMessageA(window, WM_ENABLE, enable ? TRUE : FALSE, 0);
  return was_disabled ? TRUE : FALSE;
}

WIN32_API BOOL WINAPI IsWindowEnabled(HWND window) {
  window_table &t = table();
  std::lock_guard<std::mutex> guard(t.lock);
  window_record *record = find_locked(window);
  return record && !(record->style & WS_DISABLED);
}

// Nothing is painted: a window's look is its record (win32_render_window).
WIN32_API BOOL WINAPI UpdateWindow(HWND window) { return IsWindow(window); }

// A null window is accepted and answers TRUE.
WIN32_API BOOL WINAPI InvalidateRect(HWND window, const RECT *, BOOL) { return window ? IsWindow(window) : TRUE; }
