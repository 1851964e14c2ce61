// Acting on dialogs as a person would: each action runs on the dialog's
// own thread, inside its message loop.
#include <atomic>
#include <memory>

#include "user_internal.h"

using namespace hwin32::user;

namespace {

// Plays a user's actions on a dialog: finds the enabled control, then has run_on_window_thread
// send the messages on the window's own thread, waiting at most this many milliseconds. A missing
// or disabled control gives FALSE before anything is sent. An action that opens another dialog may
// still be running when the call returns, so the lambdas capture by value and refer to nothing on
// the caller's stack.
constexpr DWORD drive_timeout_ms = 10000;

// The control with that id, enabled; null otherwise.
HWND enabled_control(HWND dialog, int id) {
  HWND control = GetDlgItem(dialog, id);
  return control && IsWindowEnabled(control) ? control : nullptr;
}

}  // namespace

WIN32_API BOOL win32_drive_call(HWND window, void (*fn)(void *), void *argument) {
  if (!fn) return FALSE;
  return run_on_window_thread(window, [fn, argument] { fn(argument); }, drive_timeout_ms, false) ? TRUE : FALSE;
}

WIN32_API BOOL win32_drive_click(HWND dialog, int control_id) {
  HWND button = enabled_control(dialog, control_id);
  if (!button) return FALSE;
  return run_on_window_thread(button, [button] { SendMessageA(button, BM_CLICK, 0, 0); }, drive_timeout_ms, true);
}

WIN32_API BOOL win32_drive_type(HWND dialog, int control_id, const char *text) {
  HWND control = enabled_control(dialog, control_id);
  if (!control || !text) return FALSE;
  // An own copy, since the caller's text may be gone while the typing is still being handled.
  std::string typed = text;
  return run_on_window_thread(
      control,
      [control, typed] {
        // Line feeds are sent as carriage returns, the character of the Enter key. The unsigned
        // char step keeps bytes from 0x80 up from being sign-extended: 0xE9 is sent as 233.
        SetFocus(control);
        for (char c : typed)
          SendMessageA(control, WM_CHAR, static_cast<WPARAM>(static_cast<unsigned char>(c == '\n' ? '\r' : c)), 0);
      },
      drive_timeout_ms, true);
}

WIN32_API BOOL win32_drive_select_text(HWND dialog, int control_id, int start, int end) {
  HWND control = enabled_control(dialog, control_id);
  if (!control) return FALSE;
  return run_on_window_thread(
      control,
      [control, start, end] {
        SetFocus(control);
        SendMessageA(control, EM_SETSEL, static_cast<WPARAM>(start), static_cast<LPARAM>(end));
      },
      drive_timeout_ms, true);
}

WIN32_API BOOL win32_drive_select_entry(HWND dialog, int control_id, int index, BOOL double_click) {
  HWND control = enabled_control(dialog, control_id);
  if (!control) return FALSE;
  // -1 while the selection is still being handled (it opened a dialog).
  auto outcome = std::make_shared<std::atomic<int>>(-1);
  bool ran = run_on_window_thread(
      control, [=] { *outcome = list_select_by_user(control, index, double_click != 0) ? 1 : 0; }, drive_timeout_ms,
      true);
  // Only 0, a refused selection, counts as failure here; -1 is a selection still in progress and
  // gives TRUE.
  return ran && outcome->load() != 0;
}

WIN32_API BOOL win32_drive_close(HWND dialog) {
  if (!IsWindow(dialog)) return FALSE;
  return run_on_window_thread(dialog, [dialog] { SendMessageA(dialog, WM_CLOSE, 0, 0); }, drive_timeout_ms, true);
}
