// The keyboard of a dialog: focus moves, Enter and Escape, and the keys
// that go to the focused control.
#include "user_internal.h"

using namespace hwin32::user;

namespace {

// Shift as the keys being handled on this thread hold it.
thread_local bool shift_down = false;

bool takes_tab_stop(const window_record &record) {
  return (record.style & WS_TABSTOP) && (record.style & WS_VISIBLE) && !(record.style & WS_DISABLED);
}

// The dialog's child that holds the focus (or has it in a descendant).
HWND focused_child(HWND dialog) {
  for (HWND at = GetFocus(); at; at = GetParent(at))
    if (GetParent(at) == dialog) return at;
  return nullptr;
}

bool is_push_button(HWND control) {
  char name[16];
  if (!GetClassNameA(control, name, sizeof name) || !same_name(name, "BUTTON")) return false;
  DWORD type = static_cast<DWORD>(GetWindowLongA(control, GWL_STYLE)) & BS_TYPEMASK;
  return type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON;
}

// True only for an edit control with both ES_MULTILINE and ES_WANTRETURN; in others Enter presses
// a button.
bool wants_return(HWND control) {
  char name[16];
  if (!GetClassNameA(control, name, sizeof name) || !same_name(name, "EDIT")) return false;
  DWORD style = static_cast<DWORD>(GetWindowLongA(control, GWL_STYLE));
  return (style & ES_MULTILINE) && (style & ES_WANTRETURN);
}

// The first BS_DEFPUSHBUTTON child, or else the control with id IDOK, which may be null; press
// accepts null.
HWND default_button(HWND dialog) {
  for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
    if (is_push_button(child) &&
        (static_cast<DWORD>(GetWindowLongA(child, GWL_STYLE)) & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
      return child;
  return GetDlgItem(dialog, IDOK);
}

void press(HWND button) {
  if (button && IsWindowEnabled(button)) SendMessageA(button, BM_CLICK, 0, 0);
}

// Runs on the dialog's own thread. The local object sets shift_down for the length of the call and
// clears it on every return, so that GetKeyState answers for Shift while handlers run.
void dialog_key(HWND dialog, UINT key, bool shift) {
  struct held {
    explicit held(bool down) { shift_down = down; }
    ~held() { shift_down = false; }
  } shift_state(shift);
  HWND focus = focused_child(dialog);
  switch (key) {
    case VK_TAB:
      if (HWND next = GetNextDlgTabItem(dialog, focus, shift ? TRUE : FALSE)) SetFocus(next);
      return;
    case VK_ESCAPE:
      // Sent even when the dialog has no IDCANCEL control.
      SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                   reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDCANCEL)));
      return;
    case VK_RETURN:
      // A focused push button wins over the default button; an edit that wants Enter gets it as a
      // character.
      if (focus && wants_return(focus)) SendMessageA(focus, WM_CHAR, '\r', 0);
      else press(focus && is_push_button(focus) ? focus : default_button(dialog));
      return;
    default:
      if (focus) SendMessageA(focus, WM_KEYDOWN, key, 0);
      return;
  }
}

}  // namespace

WIN32_API SHORT WINAPI GetKeyState(int key) {
  // 0x8000 is negative as a SHORT, which is what callers test with GetKeyState(VK_SHIFT) < 0.
  return key == VK_SHIFT && shift_down ? static_cast<SHORT>(0x8000) : 0;
}

WIN32_API HWND WINAPI GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous) {
  std::vector<HWND> stops;
  {
    window_table &t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    window_record *record = find_or_fail_locked(dialog);
    if (!record) return nullptr;
    // The starting control is listed even when it is no tab stop itself, so that the search knows
    // its place among the siblings.
    for (HWND child : record->children)
      if (const window_record *c = find_locked(child); c && (takes_tab_stop(*c) || child == control))
        stops.push_back(child);
  }
  if (stops.empty()) return nullptr;
  size_t n = stops.size(), at = 0;
  while (at < n && stops[at] != control) ++at;
  for (size_t step = 1; step <= n; ++step) {
    size_t i;
    if (at == n) i = previous ? n - step : step - 1;  // from outside: the first or the last
    else i = (previous ? at + n - step : at + step) % n;
    HWND candidate = stops[i];
    if (candidate == control) continue;
    window_table &t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    // The lock was released after the list was made, so each candidate is looked up and tested
    // again.
    if (const window_record *c = find_locked(candidate); c && takes_tab_stop(*c)) return candidate;
  }
  return control;
}

WIN32_API BOOL win32_drive_key(HWND dialog, UINT key, BOOL shift) {
  if (!IsWindow(dialog)) return FALSE;
  // The key has to be handled on the dialog's thread because shift_down is thread-local.
  return run_on_window_thread(
             dialog, [dialog, key, shift] { dialog_key(dialog, key, shift != 0); }, 10000, true)
             ? TRUE
             : FALSE;
}
