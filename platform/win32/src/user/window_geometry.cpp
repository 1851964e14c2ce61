// Window rectangles. Windows have no non-client area, so the client
// rectangle is the window rectangle moved to (0, 0).
#include "user_internal.h"

using namespace hwin32::user;

// A null rect fails like a dead window, but without setting an error here.
WIN32_API BOOL WINAPI GetWindowRect(HWND window, LPRECT rect) {
  window_table &t = table();
  std::lock_guard<std::mutex> guard(t.lock);
  window_record *record = find_or_fail_locked(window);
  if (!record || !rect) return FALSE;
  POINT origin = client_origin_locked(*record);
  rect->left = origin.x;
  rect->top = origin.y;
  // A child's stored rectangle is relative to its parent, so only its size is used: {10, 20, 110,
  // 50} with its origin at (310, 220) on the screen gives {310, 220, 410, 250}.
  rect->right = origin.x + (record->rect.right - record->rect.left);
  rect->bottom = origin.y + (record->rect.bottom - record->rect.top);
  return TRUE;
}

WIN32_API BOOL WINAPI GetClientRect(HWND window, LPRECT rect) {
  window_table &t = table();
  std::lock_guard<std::mutex> guard(t.lock);
  window_record *record = find_or_fail_locked(window);
  if (!record || !rect) return FALSE;
  *rect = {0, 0, record->rect.right - record->rect.left, record->rect.bottom - record->rect.top};
  return TRUE;
}

// Negative sizes become 0. The new rectangle is stored before the messages go out, so a handler
// that asks for the size sees the new one.
WIN32_API BOOL WINAPI MoveWindow(HWND window, int x, int y, int width, int height, BOOL) {
  if (width < 0) width = 0;
  if (height < 0) height = 0;
  {
    window_table &t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    window_record *record = find_or_fail_locked(window);
    if (!record) return FALSE;
    record->rect = {x, y, x + width, y + height};
  }
  // Sent without the lock, and even when nothing changed. Each value is cut to 16 bits: x = -5
  // arrives as 0xFFFB.
  SendMessageA(window, WM_MOVE, 0, MAKELPARAM(x, y));
  SendMessageA(window, WM_SIZE, 0, MAKELPARAM(width, height));
  return TRUE;
}

// Changes the point in place; ClientToScreen with the same window undoes it.
WIN32_API BOOL WINAPI ScreenToClient(HWND window, POINT *point) {
  window_table &t = table();
  std::lock_guard<std::mutex> guard(t.lock);
  window_record *record = find_or_fail_locked(window);
  if (!record || !point) return FALSE;
  POINT origin = client_origin_locked(*record);
  point->x -= origin.x;
  point->y -= origin.y;
  return TRUE;
}

WIN32_API BOOL WINAPI ClientToScreen(HWND window, POINT *point) {
  window_table &t = table();
  std::lock_guard<std::mutex> guard(t.lock);
  window_record *record = find_or_fail_locked(window);
  if (!record || !point) return FALSE;
  POINT origin = client_origin_locked(*record);
  point->x += origin.x;
  point->y += origin.y;
  return TRUE;
}
