// Window classes: registration, removal and lookup by window.
#include <algorithm>
#include <string>

#include "user_internal.h"

using namespace hwin32::user;

namespace {

// The class name win32_debug_refuse_class set ("" for none), under the
// window table's lock.
std::string &refused_class() {
  static std::string *name = new std::string;
  return *name;
}

}  // namespace

// The refusal stays in force for every later registration of that name until another call replaces
// it; null or "" lifts it.
WIN32_API void win32_debug_refuse_class(const char *class_name) {
  window_table &t = table();
  std::lock_guard<std::mutex> guard(t.lock);
  refused_class() = class_name ? class_name : "";
}

// Answers the new class's atom, or 0 with the last error set. The duplicate check and the
// insertion share one hold of the lock, so two threads cannot both register the same name for one
// instance.
WIN32_API WORD WINAPI RegisterClassA(const WNDCLASSA *wc) {
  if (!wc || !wc->lpszClassName || IS_INTRESOURCE(wc->lpszClassName) || !*wc->lpszClassName || !wc->lpfnWndProc ||
      wc->cbClsExtra < 0 || wc->cbWndExtra < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  window_table &t = table();
  std::lock_guard<std::mutex> guard(t.lock);
  // A registration refused for want of memory, the failure a real system
  // can give for any class.
  if (!refused_class().empty() && same_name(refused_class().c_str(), wc->lpszClassName)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  // Only classes of the same instance that are not system classes collide. A module may therefore
  // register a name that a system class or another module already uses.
  for (auto &cls : t.classes)
    if (!cls->system && cls->instance == wc->hInstance && same_name(cls->name.c_str(), wc->lpszClassName)) {
      SetLastError(ERROR_CLASS_ALREADY_EXISTS);
      return 0;
    }
  auto cls = std::make_shared<window_class>();
  cls->name = wc->lpszClassName;
  cls->style = wc->style;
  cls->proc = wc->lpfnWndProc;
  cls->class_extra = wc->cbClsExtra;
  cls->window_extra = wc->cbWndExtra;
  cls->instance = wc->hInstance;
  cls->icon = wc->hIcon;
  cls->cursor = wc->hCursor;
  cls->background = wc->hbrBackground;
  // A menu given as an integer resource is not kept, so GetClassInfoA later answers a null menu
  // name for it.
  if (wc->lpszMenuName && !IS_INTRESOURCE(wc->lpszMenuName)) cls->menu_name = wc->lpszMenuName;
  cls->atom = t.next_atom++;
  t.classes.push_back(cls);
  return cls->atom;
}

WIN32_API BOOL WINAPI UnregisterClassA(LPCSTR class_name, HINSTANCE instance) {
  window_table &t = table();
  std::lock_guard<std::mutex> guard(t.lock);
  auto it = std::find_if(t.classes.begin(), t.classes.end(), [&](const std::shared_ptr<window_class> &cls) {
    if (cls->system || cls->instance != instance) return false;
    // The class may be named by its atom, carried in the low word of the pointer, so the pointer
    // must be tested before it is read as a string.
    return IS_INTRESOURCE(class_name) ? cls->atom == LOWORD(class_name) : same_name(cls->name.c_str(), class_name);
  });
  if (it == t.classes.end()) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  // Windows are added to the table under this same lock, so no window of the class can appear
  // between this scan and the erase.
  for (auto &entry : t.windows)
    if (entry.second->cls == *it) {
      SetLastError(ERROR_CLASS_HAS_WINDOWS);
      return FALSE;
    }
  t.classes.erase(it);
  return TRUE;
}

// The two names handed back point into the class's own strings rather than into copies. They stay
// valid only as long as the class object does, so a caller that may outlive the registration has
// to copy them.
WIN32_API BOOL WINAPI GetClassInfoA(HINSTANCE instance, LPCSTR class_name, WNDCLASSA *wc) {
  window_table &t = table();
  std::lock_guard<std::mutex> guard(t.lock);
  std::shared_ptr<window_class> cls = find_class_locked(class_name, instance);
  // A null wc is reported with the same error as an unknown class.
  if (!cls || !wc) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  wc->style = cls->style;
  wc->lpfnWndProc = cls->proc;
  wc->cbClsExtra = cls->class_extra;
  wc->cbWndExtra = cls->window_extra;
  wc->hInstance = cls->instance;
  wc->hIcon = cls->icon;
  wc->hCursor = cls->cursor;
  wc->hbrBackground = cls->background;
  wc->lpszMenuName = cls->menu_name.empty() ? nullptr : cls->menu_name.c_str();
  wc->lpszClassName = cls->name.c_str();
  return TRUE;
}

WIN32_API int WINAPI GetClassNameA(HWND window, LPSTR buffer, int size) {
  window_table &t = table();
  std::lock_guard<std::mutex> guard(t.lock);
  window_record *record = find_or_fail_locked(window);
  if (!record) return 0;
  return copy_text(record->cls->name, buffer, size);
}
