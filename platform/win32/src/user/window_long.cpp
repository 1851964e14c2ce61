// GetWindowLong / SetWindowLong: styles, id, procedure, user value, the
// dialog fields and the window's extra bytes.
#include <cstring>

#include "user_internal.h"

using namespace hwin32::user;

namespace {

#define ERROR_INVALID_INDEX 1413

// Reads (value null) or writes one field; answers the old value.
LONG_PTR access_long(HWND window, int index, const LONG_PTR *value, size_t width) {
  window_table &t = table();
  std::lock_guard<std::mutex> guard(t.lock);
  window_record *record = find_or_fail_locked(window);
  // 0 can also be a field's real old value, so only the last error tells the two apart.
  if (!record) return 0;
  // Converts through the field's own type and writes only when a value was given. Reading and
  // writing under one hold of the lock makes each exchange whole for other threads.
  auto swap = [&](auto &field) {
    LONG_PTR old = static_cast<LONG_PTR>(field);
    if (value) field = static_cast<std::remove_reference_t<decltype(field)>>(*value);
    return old;
  };
  switch (index) {
    case GWL_STYLE: return swap(record->style);
    case GWL_EXSTYLE: return swap(record->ex_style);
    case GWL_ID: return swap(record->id);
    case GWLP_USERDATA: return swap(record->user_data);
    case GWLP_HINSTANCE: {
      LONG_PTR old = reinterpret_cast<LONG_PTR>(record->instance);
      if (value) record->instance = reinterpret_cast<HINSTANCE>(*value);
      return old;
    }
    case GWLP_WNDPROC: {
      LONG_PTR old = reinterpret_cast<LONG_PTR>(record->proc);
      // A null procedure is ignored and the current one stays.
      if (value && *value) record->proc = reinterpret_cast<WNDPROC>(*value);
      return old;
    }
    // Only reads the link; changing it would also mean updating the children and top_level lists.
    case GWLP_HWNDPARENT:
      return reinterpret_cast<LONG_PTR>((record->style & WS_CHILD) ? record->parent : record->owner);
    default: break;
  }
  // The dialog slots use small non-negative indexes, so they must be tested before the extra
  // bytes, which they hide at pointer width.
  if (record->is_dialog && width == sizeof(LONG_PTR)) {
    if (index == DWLP_MSGRESULT) return swap(record->message_result);
    if (index == DWLP_USER) return swap(record->dialog_user);
    if (index == DWLP_DLGPROC) {
      LONG_PTR old = reinterpret_cast<LONG_PTR>(record->dialog_proc);
      if (value) record->dialog_proc = reinterpret_cast<DLGPROC>(*value);
      return old;
    }
  }
  // The whole value must fit: with 8 extra bytes and width 8, index 0 passes but index 1 needs 9.
  // Unhandled negative indexes end here too.
  if (index < 0 || static_cast<size_t>(index) + width > record->extra.size()) {
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
  }
  LONG_PTR old = 0;
  if (width == sizeof(LONG)) {
    LONG old32;
    // Copied bytewise because the index need not be aligned.
    std::memcpy(&old32, &record->extra[index], sizeof old32);
    old = old32;
    if (value) {
      LONG new32 = static_cast<LONG>(*value);
      std::memcpy(&record->extra[index], &new32, sizeof new32);
    }
  } else {
    std::memcpy(&old, &record->extra[index], sizeof old);
    if (value) std::memcpy(&record->extra[index], value, sizeof *value);
  }
  return old;
}

}  // namespace

// Keeps only the low 32 bits where LONG_PTR is wider, so pointers need GetWindowLongPtrA.
WIN32_API LONG WINAPI GetWindowLongA(HWND window, int index) {
  return static_cast<LONG>(access_long(window, index, nullptr, sizeof(LONG)));
}

WIN32_API LONG WINAPI SetWindowLongA(HWND window, int index, LONG value) {
  LONG_PTR wide = value;
  return static_cast<LONG>(access_long(window, index, &wide, sizeof(LONG)));
}

WIN32_API LONG_PTR WINAPI GetWindowLongPtrA(HWND window, int index) {
  return access_long(window, index, nullptr, sizeof(LONG_PTR));
}

WIN32_API LONG_PTR WINAPI SetWindowLongPtrA(HWND window, int index, LONG_PTR value) {
  return access_long(window, index, &value, sizeof(LONG_PTR));
}
