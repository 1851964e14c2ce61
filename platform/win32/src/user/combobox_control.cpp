// COMBOBOX: an entry list with the selected entry's text as the window
// text. A user's selection sends CBN_SELCHANGE; a double-click sends
// CBN_DBLCLK in a simple combo box (whose list is always shown).
#include "list_items.h"

namespace hwin32::user {

namespace {

// Answers the combo box messages from the window record's entries, current index and text.
// combobox_proc takes the table lock, looks up the record and passes messages of the CB_ range
// here; other messages, and those answered with -2, go on to DefWindowProcA. A current index of -1
// means no selection, and CB_SETCURSEL copies the chosen entry's text into the window text so that
// the two agree.
LRESULT combobox_message_locked(window_record &record, UINT message, WPARAM wparam, LPARAM lparam) {
  int index = static_cast<int>(wparam);
  const char *text = reinterpret_cast<const char *>(lparam);
  switch (message) {
    case CB_ADDSTRING: return list_insert(record, -1, text, false);
    case CB_INSERTSTRING: return list_insert(record, index, text, false);
    case CB_DELETESTRING: return list_delete(record, index);
    case CB_RESETCONTENT: record.items.clear(); record.current = -1; record.text.clear(); return 0;
    case CB_GETCOUNT: return static_cast<LRESULT>(record.items.size());
    case CB_GETCURSEL: return record.current;
    case CB_SETCURSEL:
      // An index out of range clears both selection and text. Deselecting with -1 therefore works,
      // yet answers CB_ERR.
      record.current = list_valid(record, index) ? index : -1;
      record.text = record.current == -1 ? "" : record.items[static_cast<size_t>(index)].text;
      return record.current == -1 ? CB_ERR : record.current;
    case CB_GETLBTEXT:
      if (!list_valid(record, index)) return CB_ERR;
      // The message carries no buffer size, so the limit is the largest int. The caller must have
      // room for CB_GETLBTEXTLEN characters and the terminator.
      return copy_text(record.items[static_cast<size_t>(index)].text, reinterpret_cast<char *>(lparam), 0x7FFFFFFF);
    case CB_GETLBTEXTLEN:
      return list_valid(record, index) ? static_cast<LRESULT>(record.items[static_cast<size_t>(index)].text.size())
                                       : CB_ERR;
    case CB_GETITEMDATA:
      return list_valid(record, index) ? record.items[static_cast<size_t>(index)].data : CB_ERR;
    case CB_SETITEMDATA:
      if (!list_valid(record, index)) return CB_ERR;
      record.items[static_cast<size_t>(index)].data = lparam;
      return 0;
    case CB_FINDSTRINGEXACT: return list_find_exact(record, index, text);
    default: return -2;
  }
}

}  // namespace

LRESULT CALLBACK combobox_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message >= CB_GETEDITSEL && message <= CB_FINDSTRINGEXACT) {
    window_table &t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    window_record *record = find_locked(window);
    if (!record) return CB_ERR;
    LRESULT answer = combobox_message_locked(*record, message, wparam, lparam);
    if (answer != -2) return answer;
  }
  // The guard's block has ended, so the default procedure runs without the table lock.
  return DefWindowProcA(window, message, wparam, lparam);
}

}  // namespace hwin32::user
