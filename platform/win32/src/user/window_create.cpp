// Creating and destroying windows.
#include <algorithm>

#include "user_internal.h"

namespace hwin32::user {

namespace {

// x alone decides about the position: when it is CW_USEDEFAULT, y is overwritten as well, and
// width does the same for height. CW_USEDEFAULT is itself negative, so it has to be handled before
// negative sizes are clamped to 0.
void default_size(int &x, int &y, int &width, int &height) {
  if (x == CW_USEDEFAULT) x = y = 0;
  if (width == CW_USEDEFAULT) {
    width = WIN32_SCREEN_WIDTH / 2;
    height = WIN32_SCREEN_HEIGHT / 2;
  }
  if (width < 0) width = 0;
  if (height < 0) height = 0;
}

// Unlinks and erases the record; answers the font it owned.
HFONT erase_locked(window_table &t, HWND window) {
  window_record *record = find_locked(window);
  if (!record) return nullptr;
  // Read now, because erasing the table entry frees the record. The caller deletes the font once
  // the lock is released.
  HFONT owned = record->owned_font;
  if (record->parent && (record->style & WS_CHILD)) {
    if (window_record *parent = find_locked(record->parent)) std::erase(parent->children, window);
  } else {
    std::erase(t.top_level, window);
  }
  if (t.focus == window) t.focus = nullptr;
  std::erase(t.modal_dialogs, window);
  t.windows.erase(reinterpret_cast<uintptr_t>(window));
  return owned;
}

}  // namespace

// Works in two phases: the record is built and linked under the lock, then the creation messages
// are sent without it. The window is therefore already in the table, and reachable by other
// threads, while its procedure handles WM_NCCREATE.
HWND create_window(DWORD ex_style, LPCSTR class_name, LPCSTR title, DWORD style, int x, int y, int width, int height,
                   HWND parent, HMENU menu_or_id, HINSTANCE instance, LPVOID param, bool as_dialog) {
  window_table &t = table();
  default_size(x, y, width, height);
  HWND handle;
  {
    std::lock_guard<std::mutex> guard(t.lock);
    std::shared_ptr<window_class> cls = find_class_locked(class_name, instance);
    if (!cls) {
      SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
      return nullptr;
    }
    window_record *parent_record = parent ? find_locked(parent) : nullptr;
    // A child must have a live parent. Other windows may go without an owner, but one that is
    // given must be live.
    if ((parent && !parent_record) || ((style & WS_CHILD) && !parent_record)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
    auto record = std::make_unique<window_record>();
    // The serial only grows, so a destroyed window's handle is not given out again soon: serial 1
    // makes 0x10010, serial 2 makes 0x10020.
    handle = reinterpret_cast<HWND>(t.next_serial++ * 0x10 + 0x10000);
    record->handle = handle;
    record->cls = cls;
    record->proc = cls->proc;
    record->instance = instance;
    // Visibility is held back until ShowWindow at the end, so the window does not count as visible
    // during its creation messages. The CREATESTRUCTA still carries the full style.
    record->style = style & ~static_cast<DWORD>(WS_VISIBLE);
    record->ex_style = ex_style;
    record->rect = {x, y, x + width, y + height};
    record->extra.assign(static_cast<size_t>(cls->window_extra), 0);
    record->thread = GetCurrentThreadId();
    own_queue_locked(t);  // the window's messages need a queue for as long as the thread lives
    record->is_dialog = as_dialog || cls->kind == window_kind::dialog;
    if (title && !IS_INTRESOURCE(title)) record->text = title;
    if (style & WS_CHILD) {
      record->parent = parent;
      record->id = static_cast<int>(reinterpret_cast<INT_PTR>(menu_or_id));
      parent_record->children.push_back(handle);
    } else {
      record->owner = parent;
      t.top_level.push_back(handle);
    }
    t.windows.emplace(reinterpret_cast<uintptr_t>(handle), std::move(record));
  }

  CREATESTRUCTA create = {};
  create.lpCreateParams = param;
  create.hInstance = instance;
  create.hMenu = menu_or_id;
  create.hwndParent = parent;
  create.cx = width;
  create.cy = height;
  create.x = x;
  create.y = y;
  create.style = static_cast<LONG>(style);
  create.lpszName = title;
  create.lpszClass = class_name;
  create.dwExStyle = ex_style;
  LPARAM create_param = reinterpret_cast<LPARAM>(&create);
  // WM_CREATE is sent only when WM_NCCREATE answered nonzero. The error is set after DestroyWindow
  // so that nothing done during destruction can overwrite it.
  if (!SendMessageA(handle, WM_NCCREATE, 0, create_param) ||
      SendMessageA(handle, WM_CREATE, 0, create_param) == -1) {
    DestroyWindow(handle);
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // The procedure may have destroyed the window while handling the messages above; its handle must
  // not be returned then.
  if (!IsWindow(handle)) return nullptr;
  if (style & WS_VISIBLE) ShowWindow(handle, SW_SHOW);
  return handle;
}

}  // namespace hwin32::user

using namespace hwin32::user;

WIN32_API HWND WINAPI CreateWindowExA(DWORD ex_style, LPCSTR class_name, LPCSTR title, DWORD style, int x, int y,
                                      int width, int height, HWND parent, HMENU menu_or_id, HINSTANCE instance,
                                      LPVOID param) {
  return create_window(ex_style, class_name, title, style, x, y, width, height, parent, menu_or_id, instance, param,
                       false);
}

// The order is WM_DESTROY, then children and owned windows, then WM_NCDESTROY, then the erase. The
// record stays in the table through both messages, so the procedure can still use its window.
WIN32_API BOOL WINAPI DestroyWindow(HWND window) {
  window_table &t = table();
  std::vector<HWND> dependants;
  {
    std::lock_guard<std::mutex> guard(t.lock);
    window_record *record = find_or_fail_locked(window);
    if (!record || window == t.desktop) return FALSE;
    // A nested call, for example from the WM_DESTROY handler, ends here, so the messages are not
    // sent twice.
    if (record->destroying) return TRUE;
    record->destroying = true;
  }
  SendMessageA(window, WM_DESTROY, 0, 0);
  {
    std::lock_guard<std::mutex> guard(t.lock);
    // Gathered after WM_DESTROY so that children the handler added or removed are accounted for.
    // The record is looked up again because the lock was released in between.
    if (window_record *record = find_locked(window)) dependants = record->children;
    for (auto &entry : t.windows)
      if (entry.second->owner == window) dependants.push_back(entry.second->handle);
  }
  // Loops over a copy, as each child removes itself from its parent's list. A dependant already
  // gone by its turn simply fails the lookup.
  for (HWND dependant : dependants) DestroyWindow(dependant);
  SendMessageA(window, WM_NCDESTROY, 0, 0);
  HFONT owned;
  {
    std::lock_guard<std::mutex> guard(t.lock);
    owned = erase_locked(t, window);
    t.changed.notify_all();
  }
  if (owned) DeleteObject(owned);
  return TRUE;
}

WIN32_API BOOL WINAPI IsWindow(HWND window) {
  window_table &t = table();
  std::lock_guard<std::mutex> guard(t.lock);
  return find_locked(window) != nullptr;
}
