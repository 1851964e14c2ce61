// Modal dialogs: DialogBoxParamA's message loop and EndDialog.
#include <algorithm>
#include <chrono>

#include "user_internal.h"

namespace hwin32::user {

namespace {

// Dispatches the calling thread's messages until the dialog has ended or
// is gone; answers its result (0 when it was destroyed without EndDialog).
// An owner disabled for the dialog is enabled again in the same step that
// ends the dialog's turn as the current modal one, so that whoever waits for
// that change (a test driving the outer dialog) never finds the owner still
// disabled; its WM_ENABLE follows once the table is unlocked.
INT_PTR run_modal_loop(HWND dialog, HWND owner_to_enable) {
  window_table &t = table();
  std::unique_lock<std::mutex> held(t.lock);
  t.modal_dialogs.push_back(dialog);
  t.changed.notify_all();
  auto finished = [&] {
    window_record *record = find_locked(dialog);
    return !record || record->ended;
  };
  MSG msg;
  while (take_message_locked(held, msg, finished)) {
    if (msg.message == WM_QUIT) {
      // The loop ends and the quit request goes on to the next loop out.
      queue_item again;
      again.msg = msg;
      own_queue_locked(t).push_front(std::move(again));
      break;
    }
    held.unlock();
    DispatchMessageA(&msg);
    held.lock();
  }
  window_record *record = find_locked(dialog);
  INT_PTR result = record ? record->result : 0;
  if (window_record *owner = owner_to_enable ? find_locked(owner_to_enable) : nullptr) owner->style &= ~WS_DISABLED;
  std::erase(t.modal_dialogs, dialog);
  t.changed.notify_all();
  return result;
}

INT_PTR run_modal(HINSTANCE instance, const win32_dialog_template *dialog, HWND owner, DLGPROC proc,
                  LPARAM init_param) {
  bool disable_owner = owner && IsWindowEnabled(owner);
  HWND window = create_dialog(instance, dialog, owner, proc, init_param);
  if (!window) return -1;
  if (disable_owner) EnableWindow(owner, FALSE);
  ShowWindow(window, SW_SHOW);
  INT_PTR result = run_modal_loop(window, disable_owner ? owner : nullptr);
  if (disable_owner) SendMessageA(owner, WM_ENABLE, TRUE, 0);
  if (IsWindow(window)) DestroyWindow(window);
  return result;
}

}  // namespace

}  // namespace hwin32::user

using namespace hwin32::user;

WIN32_API INT_PTR WINAPI DialogBoxParamA(HINSTANCE instance, LPCSTR template_name, HWND owner, DLGPROC proc,
                                         LPARAM init_param) {
  const win32_dialog_template *dialog = find_dialog_template(instance, template_name);
  if (!dialog) return -1;
  return run_modal(instance, dialog, owner, proc, init_param);
}

WIN32_API INT_PTR WINAPI DialogBoxIndirectParamA(HINSTANCE instance, const win32_dialog_template *dialog,
                                                 HWND owner, DLGPROC proc, LPARAM init_param) {
  if (!dialog) return -1;
  return run_modal(instance, dialog, owner, proc, init_param);
}

WIN32_API BOOL WINAPI EndDialog(HWND dialog, INT_PTR result) {
  window_table &t = table();
  std::lock_guard<std::mutex> guard(t.lock);
  window_record *record = find_or_fail_locked(dialog);
  if (!record) return FALSE;
  record->ended = true;
  record->result = result;
  t.changed.notify_all();
  return TRUE;
}

WIN32_API HWND win32_wait_for_dialog(HWND other_than, DWORD timeout_ms) {
  window_table &t = table();
  std::unique_lock<std::mutex> held(t.lock);
  auto opened = [&] { return !t.modal_dialogs.empty() && t.modal_dialogs.back() != other_than; };
  if (!t.changed.wait_for(held, std::chrono::milliseconds(timeout_ms), opened)) return nullptr;
  return t.modal_dialogs.back();
}
