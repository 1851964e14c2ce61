// Window and dialog-item texts. Every call goes through the window's
// procedure on the calling thread; the procedures read and write the text
// under the table's lock, so labels may be set from any thread.
#include <cstdio>
#include <cstdlib>

#include "user_internal.h"

// Sets and reads window texts by sending messages to the window instead of touching its record.
// The dialog-item calls find the control with GetDlgItem and pass it to the plain window calls,
// and the integer calls add a conversion to or from decimal text on top.
WIN32_API BOOL WINAPI SetWindowTextA(HWND window, LPCSTR text) {
  if (!IsWindow(window)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  return SendMessageA(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) ? TRUE : FALSE;
}

WIN32_API int WINAPI GetWindowTextA(HWND window, LPSTR buffer, int size) {
  if (!buffer || size <= 0) return 0;
  buffer[0] = '\0';
  if (!IsWindow(window)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  return static_cast<int>(SendMessageA(window, WM_GETTEXT, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(buffer)));
}

WIN32_API int WINAPI GetWindowTextLengthA(HWND window) {
  return static_cast<int>(SendMessageA(window, WM_GETTEXTLENGTH, 0, 0));
}

WIN32_API BOOL WINAPI SetDlgItemTextA(HWND dialog, int id, LPCSTR text) {
  HWND item = GetDlgItem(dialog, id);
  return item ? SetWindowTextA(item, text) : FALSE;
}

WIN32_API UINT WINAPI GetDlgItemTextA(HWND dialog, int id, LPSTR buffer, int size) {
  // A missing item never reaches GetWindowTextA, so the buffer is emptied here as well.
  if (buffer && size > 0) buffer[0] = '\0';
  HWND item = GetDlgItem(dialog, id);
  return item ? static_cast<UINT>(GetWindowTextA(item, buffer, size)) : 0;
}

WIN32_API BOOL WINAPI SetDlgItemInt(HWND dialog, int id, UINT value, BOOL is_signed) {
  // The longest text is "-2147483648", 12 bytes with its terminator.
  char text[16];
  if (is_signed)
    std::snprintf(text, sizeof text, "%d", static_cast<int>(value));
  else
    std::snprintf(text, sizeof text, "%u", value);
  return SetDlgItemTextA(dialog, id, text);
}

WIN32_API UINT WINAPI GetDlgItemInt(HWND dialog, int id, BOOL *translated, BOOL is_signed) {
  char text[32];
  // Lets the caller tell a control that holds 0 from a failure, as both return 0.
  if (translated) *translated = FALSE;
  if (!GetDlgItemTextA(dialog, id, text, sizeof text)) return 0;
  char *end = nullptr;
  long long value = std::strtoll(text, &end, 10);
  // Refuses text without digits, text with anything after the number, such as "12a", and a
  // negative number when unsigned is asked for.
  if (end == text || *end != '\0' || (!is_signed && value < 0)) return 0;
  if (translated) *translated = TRUE;
  // A signed -1 comes back as 0xFFFFFFFF, which the caller casts to int.
  return static_cast<UINT>(value);
}
