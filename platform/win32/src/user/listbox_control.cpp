// LISTBOX: single or multiple selection; LBN_SELCHANGE and LBN_DBLCLK
// reach the parent for a user's clicks when the list has LBS_NOTIFY
// (selections made by messages do not notify, as on Windows).
#include "list_items.h"

namespace hwin32::user {

namespace {

// Answers list box messages from the window's record: listbox_proc takes the table lock and finds
// the record, and listbox_message_locked does the work through the shared list routines. A list
// with either multiple-selection style keeps its selection in the entries' selected flags, others
// in record.current, so the selection messages first ask which kind it is.
bool multiple(const window_record &record) { return (record.style & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) != 0; }

LRESULT listbox_message_locked(window_record &record, UINT message, WPARAM wparam, LPARAM lparam) {
  int index = static_cast<int>(wparam);
  const char *text = reinterpret_cast<const char *>(lparam);
  switch (message) {
    // Only LB_ADDSTRING honours LBS_SORT; LB_INSERTSTRING passes false, so the index it is given
    // counts even in a sorted list.
    case LB_ADDSTRING: return list_insert(record, -1, text, (record.style & LBS_SORT) != 0);
    case LB_INSERTSTRING: return list_insert(record, index, text, false);
    case LB_DELETESTRING: return list_delete(record, index);
    case LB_RESETCONTENT: record.items.clear(); record.current = -1; return 0;
    case LB_GETCOUNT: return static_cast<LRESULT>(record.items.size());
    case LB_SETCURSEL:
      if (multiple(record)) return LB_ERR;
      // An index outside the list, -1 included, clears the selection and also answers LB_ERR.
      record.current = list_valid(record, index) ? index : -1;
      return record.current == -1 ? LB_ERR : record.current;
    case LB_GETCURSEL: return record.current;
    case LB_SETSEL: {
      // LB_SETSEL has its arguments the other way round from its neighbours: wparam is the new
      // state and lparam the entry, with -1 for all entries.
      int target = static_cast<int>(lparam);
      if (!multiple(record)) return LB_ERR;
      if (target == -1) {
        for (auto &item : record.items) item.selected = wparam != 0;
        return 0;
      }
      if (!list_valid(record, target)) return LB_ERR;
      record.items[static_cast<size_t>(target)].selected = wparam != 0;
      return 0;
    }
    case LB_GETSEL:
      if (!list_valid(record, index)) return LB_ERR;
      return multiple(record) ? record.items[static_cast<size_t>(index)].selected : record.current == index;
    case LB_GETSELCOUNT: {
      if (!multiple(record)) return LB_ERR;
      int count = 0;
      for (auto &item : record.items) count += item.selected;
      return count;
    }
    case LB_GETTEXT:
      if (!list_valid(record, index)) return LB_ERR;
      return copy_text(record.items[static_cast<size_t>(index)].text, reinterpret_cast<char *>(lparam), 0x7FFFFFFF);
    case LB_GETTEXTLEN:
      return list_valid(record, index) ? static_cast<LRESULT>(record.items[static_cast<size_t>(index)].text.size())
                                       : LB_ERR;
    case LB_GETITEMDATA:
      return list_valid(record, index) ? record.items[static_cast<size_t>(index)].data : LB_ERR;
    case LB_SETITEMDATA:
      if (!list_valid(record, index)) return LB_ERR;
      record.items[static_cast<size_t>(index)].data = lparam;
      return 0;
    // The search begins after entry wparam, so -1 starts it at the first entry.
    case LB_FINDSTRINGEXACT: return list_find_exact(record, index, text);
    default: return -2;  // not a list message
  }
}

}  // namespace

LRESULT CALLBACK listbox_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // Messages outside this range skip the lock and the lookup. Codes inside it that have no case
  // come back as -2 and go on to DefWindowProcA, which is called after the block has released the
  // lock.
  if (message >= LB_ADDSTRING && message <= LB_FINDSTRINGEXACT) {
    window_table &t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    window_record *record = find_locked(window);
    if (!record) return LB_ERR;
    LRESULT answer = listbox_message_locked(*record, message, wparam, lparam);
    if (answer != -2) return answer;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

}  // namespace hwin32::user
