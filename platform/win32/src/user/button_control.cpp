// BUTTON: push buttons, check boxes, radio buttons and group boxes. A
// click (BM_CLICK) takes the focus, toggles an automatic check box and
// sends BN_CLICKED to the parent.
#include "user_internal.h"

namespace hwin32::user {

namespace {

DWORD button_type_locked(const window_record &record) { return record.style & BS_TYPEMASK; }

// Applies a click to the record; false when the button does not take
// clicks (disabled, gone, or a group box).
bool take_click(HWND window) {
  window_table &t = table();
  std::lock_guard<std::mutex> guard(t.lock);
  window_record *record = find_locked(window);
  if (!record || (record->style & WS_DISABLED)) return false;
  DWORD type = button_type_locked(*record);
  if (type == BS_GROUPBOX) return false;
  if (type == BS_AUTOCHECKBOX) record->check = record->check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
  if (type == BS_AUTORADIOBUTTON) {
    record->check = BST_CHECKED;
    // The other automatic radio buttons of the same parent go off.
    if (window_record *parent = find_locked(record->parent))
      for (HWND sibling : parent->children) {
        window_record *other = find_locked(sibling);
        if (other && other != record && other->cls->kind == window_kind::button &&
            button_type_locked(*other) == BS_AUTORADIOBUTTON)
          other->check = BST_UNCHECKED;
      }
  }
  return true;
}

}  // namespace

LRESULT CALLBACK button_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case BM_CLICK:
      if (!take_click(window)) return 0;
      SetFocus(window);
      notify_parent(window, BN_CLICKED);
      return 0;
    case BM_GETCHECK: {
      window_table &t = table();
      std::lock_guard<std::mutex> guard(t.lock);
      window_record *record = find_locked(window);
      return record ? record->check : 0;
    }
    case BM_SETCHECK: {
      window_table &t = table();
      std::lock_guard<std::mutex> guard(t.lock);
      if (window_record *record = find_locked(window)) record->check = static_cast<int>(wparam);
      return 0;
    }
    default: return DefWindowProcA(window, message, wparam, lparam);
  }
}

}  // namespace hwin32::user
