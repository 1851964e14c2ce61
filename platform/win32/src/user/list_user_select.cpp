// A user's click or double-click on an entry of a list box or combo box.
#include "list_items.h"

namespace hwin32::user {

// Applies the click to the record under the table lock and works out which notifications are due,
// then sets the focus and notifies the parent once the lock is released. The mutex is not
// recursive, so a handler that calls back into a function taking it would otherwise hang. The
// selection change is reported before the double-click.
bool list_select_by_user(HWND control, int index, bool double_click) {
  int selection_code = 0, double_code = 0;
  {
    window_table &t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    window_record *record = find_locked(control);
    if (!record || (record->style & WS_DISABLED) || !list_valid(*record, index)) return false;
    if (record->cls->kind == window_kind::listbox) {
      if (record->style & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) {
        auto &item = record->items[static_cast<size_t>(index)];
        // A click toggles the entry; a double-click can select it but never deselects it.
        if (!double_click || !item.selected) item.selected = !item.selected;
      }
      record->current = index;
      if (record->style & LBS_NOTIFY) {
        selection_code = LBN_SELCHANGE;
        double_code = double_click ? LBN_DBLCLK : 0;
      }
    } else if (record->cls->kind == window_kind::combobox) {
      record->current = index;
      record->text = record->items[static_cast<size_t>(index)].text;
      selection_code = CBN_SELCHANGE;
      // The two low bits are compared as a value, since CBS_DROPDOWNLIST (3) also contains the bit
      // of CBS_SIMPLE (1).
      double_code = double_click && (record->style & 0x3) == CBS_SIMPLE ? CBN_DBLCLK : 0;
    } else {
      return false;
    }
  }
  SetFocus(control);
  if (selection_code) notify_parent(control, selection_code);
  if (double_code) notify_parent(control, double_code);
  return true;
}

}  // namespace hwin32::user
