// Parents, children, owners and control ids.
#include <algorithm>

#include "user_internal.h"

using namespace hwin32::user;

namespace {

// Answers how windows are related, using the child lists, parent and owner handles in their
// records and the table's list of top-level windows. The lookups hold the table's lock while they
// follow these links and hand out handles, not records. EnumChildWindows gathers its handles under
// the lock and runs the callback after releasing it. Descendants are collected depth first, each
// window before its own children.
void collect_descendants_locked(const window_record &record, std::vector<HWND> &out) {
  for (HWND child : record.children) {
    out.push_back(child);
    if (const window_record *child_record = find_locked(child)) collect_descendants_locked(*child_record, out);
  }
}

// The list of siblings the window belongs to. Caller holds the lock.
const std::vector<HWND> *siblings_locked(window_table &t, const window_record &record) {
  if ((record.style & WS_CHILD) && record.parent) {
    const window_record *parent = find_locked(record.parent);
    return parent ? &parent->children : nullptr;
  }
  return &t.top_level;
}

}  // namespace

WIN32_API HWND WINAPI GetDlgItem(HWND dialog, int id) {
  window_table &t = table();
  std::lock_guard<std::mutex> guard(t.lock);
  window_record *record = find_or_fail_locked(dialog);
  if (!record) return nullptr;
  // Only direct children are searched, and the first one wins when several share an id.
  for (HWND child : record->children) {
    window_record *child_record = find_locked(child);
    if (child_record && child_record->id == id) return child;
  }
  SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
  return nullptr;
}

WIN32_API int WINAPI GetDlgCtrlID(HWND window) {
  window_table &t = table();
  std::lock_guard<std::mutex> guard(t.lock);
  window_record *record = find_or_fail_locked(window);
  // Only a child window has a control id to report; other windows answer 0 whatever their record
  // holds.
  return record && (record->style & WS_CHILD) ? record->id : 0;
}

WIN32_API HWND WINAPI GetParent(HWND window) {
  window_table &t = table();
  std::lock_guard<std::mutex> guard(t.lock);
  window_record *record = find_or_fail_locked(window);
  if (!record) return nullptr;
  // A window without WS_CHILD answers with its owner, which may be null.
  return (record->style & WS_CHILD) ? record->parent : record->owner;
}

WIN32_API HWND WINAPI GetWindow(HWND window, UINT command) {
  window_table &t = table();
  std::lock_guard<std::mutex> guard(t.lock);
  window_record *record = find_or_fail_locked(window);
  if (!record) return nullptr;
  // Children and owner come straight from the record, so both commands are answered before a
  // sibling list is needed.
  if (command == GW_CHILD) return record->children.empty() ? nullptr : record->children.front();
  if (command == GW_OWNER) return (record->style & WS_CHILD) ? nullptr : record->owner;
  const std::vector<HWND> *siblings = siblings_locked(t, *record);
  // front() and back() below are undefined on an empty list.
  if (!siblings || siblings->empty()) return nullptr;
  // The window may be absent from the list: the desktop has no WS_CHILD style, yet make_table does
  // not enter it in top_level. The next and previous cases therefore test for end() before
  // stepping.
  auto at = std::find(siblings->begin(), siblings->end(), window);
  switch (command) {
    case GW_HWNDFIRST: return siblings->front();
    case GW_HWNDLAST: return siblings->back();
    case GW_HWNDNEXT: return at == siblings->end() || at + 1 == siblings->end() ? nullptr : *(at + 1);
    case GW_HWNDPREV: return at == siblings->begin() || at == siblings->end() ? nullptr : *(at - 1);
    default: SetLastError(ERROR_INVALID_PARAMETER); return nullptr;
  }
}

WIN32_API BOOL WINAPI IsChild(HWND parent, HWND window) {
  window_table &t = table();
  std::lock_guard<std::mutex> guard(t.lock);
  // Starts from the window's parent, so a window is not its own child. The walk stops at the first
  // window without WS_CHILD, so ownership does not count.
  for (window_record *record = find_locked(window); record && (record->style & WS_CHILD);
       record = find_locked(record->parent)) {
    if (record->parent == parent) return TRUE;
  }
  return FALSE;
}

WIN32_API BOOL WINAPI EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM lparam) {
  if (!proc) return FALSE;
  // The callback may call functions that take the table's lock or change the child lists, so it
  // works from this copy and not from the live lists.
  std::vector<HWND> descendants;
  {
    window_table &t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    window_record *record = find_locked(parent ? parent : t.desktop);
    if (!record) return FALSE;
    // For the desktop, or a null parent, only the top-level windows are listed, without their
    // children; any other parent yields its whole subtree.
    if (record->handle == t.desktop)
      descendants = t.top_level;
    else
      collect_descendants_locked(*record, descendants);
  }
  for (HWND child : descendants) {
    // An earlier callback may have destroyed this window since the copy was made.
    if (!IsWindow(child)) continue;
    // A callback that returns FALSE ends the enumeration, but the result is still TRUE.
    if (!proc(child, lparam)) break;
  }
  return TRUE;
}

// The handle is stored before table() first returns, so it is read without the lock.
WIN32_API HWND WINAPI GetDesktopWindow(void) { return table().desktop; }

WIN32_API HWND WINAPI FindWindowA(LPCSTR class_name, LPCSTR title) {
  window_table &t = table();
  std::lock_guard<std::mutex> guard(t.lock);
  // A null class name or title matches anything. The class is compared without regard to case, the
  // title exactly, and the first match in list order is returned.
  for (HWND window : t.top_level) {
    window_record *record = find_locked(window);
    if (!record) continue;
    if (class_name && !same_name(record->cls->name.c_str(), class_name)) continue;
    if (title && record->text != title) continue;
    return window;
  }
  return nullptr;
}
