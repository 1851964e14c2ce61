// The process-wide window table: system classes, the desktop, handle
// lookup.
#include <cctype>
#include <cstring>

#include "user_internal.h"

namespace hwin32::user {

namespace {

// Builds the process-wide table of window classes and windows on first use and answers lookups in
// it by handle, class name or atom. table() runs make_table once, which registers the built-in
// classes and then creates the desktop window from the class registered last. Functions ending in
// _locked read the shared containers without locking, so their caller must already hold the
// table's lock.
void add_system_class(window_table &t, const char *name, WNDPROC proc, window_kind kind, int window_extra) {
  auto cls = std::make_shared<window_class>();
  cls->name = name;
  cls->proc = proc;
  cls->system = true;
  cls->kind = kind;
  cls->window_extra = window_extra;
  cls->atom = t.next_atom++;
  t.classes.push_back(cls);
}

// DefWindowProcA destroys a window on WM_CLOSE, so that message is answered here and not passed
// on.
LRESULT CALLBACK desktop_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_CLOSE) return 0;  // the desktop is never destroyed
  return DefWindowProcA(window, message, wparam, lparam);
}

// Runs inside the initializer of the static in table(), so it works through its own pointer;
// calling table() or find_locked from here would re-enter that initialization.
window_table *make_table() {
  auto *t = new window_table;
  add_system_class(*t, "Static", static_proc, window_kind::static_text, 0);
  add_system_class(*t, "Button", button_proc, window_kind::button, 0);
  add_system_class(*t, "Edit", edit_proc, window_kind::edit, 0);
  add_system_class(*t, "ListBox", listbox_proc, window_kind::listbox, 0);
  add_system_class(*t, "ComboBox", combobox_proc, window_kind::combobox, 0);
  add_system_class(*t, "#32770", DefDlgProcA, window_kind::dialog, DLGWINDOWEXTRA);
  add_system_class(*t, "#32769", desktop_proc, window_kind::desktop, 0);

  auto desktop = std::make_unique<window_record>();
  // Handles lie 0x10 apart above 0x10000: serial 1 gives 0x10010, serial 2 gives 0x10020.
  desktop->handle = reinterpret_cast<HWND>(t->next_serial++ * 0x10 + 0x10000);
  // Depends on "#32769" being the last class added above; a class added after it would become the
  // desktop's.
  desktop->cls = t->classes.back();
  desktop->proc = desktop_proc;
  desktop->style = WS_POPUP | WS_VISIBLE;
  desktop->rect = {0, 0, WIN32_SCREEN_WIDTH, WIN32_SCREEN_HEIGHT};
  t->desktop = desktop->handle;
  t->windows.emplace(reinterpret_cast<uintptr_t>(desktop->handle), std::move(desktop));
  return t;
}

}  // namespace

// The static makes the first call build the table once even when threads race. The table is never
// deleted, so it stays usable while other statics are destroyed at exit. No lock is taken here.
window_table &table() {
  static window_table *instance = make_table();
  return *instance;
}

// The record belongs to the table, so the pointer must not be used after the lock is released. A
// null or unknown handle gives null and leaves the last error alone.
window_record *find_locked(HWND window) {
  if (!window) return nullptr;
  auto &windows = table().windows;
  auto it = windows.find(reinterpret_cast<uintptr_t>(window));
  return it == windows.end() ? nullptr : it->second.get();
}

window_record *find_or_fail_locked(HWND window) {
  window_record *record = find_locked(window);
  if (!record) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return record;
}

bool same_name(const char *a, const char *b) {
  if (!a || !b) return false;
  for (; *a && *b; ++a, ++b)
    if (std::toupper(static_cast<unsigned char>(*a)) != std::toupper(static_cast<unsigned char>(*b))) return false;
  // One string has ended here, so this is true only if both have: "Edit" against "Edits" compares
  // the terminator with 's'.
  return *a == *b;
}

std::shared_ptr<window_class> find_class_locked(const char *name, HINSTANCE instance) {
  if (!name) return nullptr;
  auto &classes = table().classes;
  // A name whose pointer value fits in 16 bits is a class atom and must not be read as a string.
  if (IS_INTRESOURCE(name)) {
    WORD atom = LOWORD(name);
    for (auto &cls : classes)
      if (cls->atom == atom && (cls->system || cls->instance == instance)) return cls;
    return nullptr;
  }
  // The instance's own classes are searched before the system ones, so a class it registered as
  // "Edit" hides the built-in one.
  for (auto &cls : classes)
    if (!cls->system && cls->instance == instance && same_name(cls->name.c_str(), name)) return cls;
  for (auto &cls : classes)
    if (cls->system && same_name(cls->name.c_str(), name)) return cls;
  return nullptr;
}

// Adds up the offsets along the parent chain: a child at (5, 5) in a child at (10, 20) of a
// top-level window at (100, 100) gives (115, 125).
POINT client_origin_locked(const window_record &record) {
  POINT origin = {record.rect.left, record.rect.top};
  const window_record *at = &record;
  while ((at->style & WS_CHILD) && at->parent) {
    const window_record *parent = find_locked(at->parent);
    if (!parent) break;
    origin.x += parent->rect.left;
    origin.y += parent->rect.top;
    at = parent;
  }
  return origin;
}

// size includes the terminator: "Hello" with size 4 stores "Hel" and returns 3. Rejecting sizes
// below 1 keeps size - 1 from wrapping to a huge size_t.
int copy_text(const std::string &text, char *buffer, int size) {
  if (!buffer || size <= 0) return 0;
  size_t n = text.size() < static_cast<size_t>(size - 1) ? text.size() : static_cast<size_t>(size - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return static_cast<int>(n);
}

}  // namespace hwin32::user
