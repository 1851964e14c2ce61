// The default dialog procedure.
#include "user_internal.h"

using namespace hwin32::user;

namespace {

// Messages whose dialog-procedure answer is the message's result itself;
// for all others a nonzero answer means "handled" and the result is
// DWLP_MSGRESULT.
bool answers_directly(UINT message) { return message == WM_INITDIALOG; }

}  // namespace

WIN32_API LRESULT WINAPI DefDlgProcA(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  DLGPROC proc = nullptr;
  bool is_dialog = false;
  {
    window_table &t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    window_record *record = find_locked(dialog);
    if (!record) return 0;
    is_dialog = record->is_dialog;
    proc = record->dialog_proc;
  }
  if (!is_dialog) return DefWindowProcA(dialog, message, wparam, lparam);
  if (proc) {
    INT_PTR answer = proc(dialog, message, wparam, lparam);
    if (answer) {
      if (answers_directly(message)) return answer;
      return GetWindowLongPtrA(dialog, DWLP_MSGRESULT);
    }
  }
  switch (message) {
    case WM_INITDIALOG: return proc ? FALSE : TRUE;
    case WM_CLOSE: {
      HWND cancel = GetDlgItem(dialog, IDCANCEL);
      SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
      return 0;
    }
    default: break;
  }
  return DefWindowProcA(dialog, message, wparam, lparam);
}
