// The shared dialog procedure: host font and centring at initialisation,
// commands turned into callback events.
#include "dialogs/stddlg.h"
#include "dialogs/stddlg_slot.h"
#include "core/host_interface.h"
#include "textfile/text_routines.h"

namespace {

constexpr int help_ids[] = {9, 25, 32651};

// Without a callback the answer is 0, which is neither 1 nor 65535, so the callers fall back to
// their default action.
int32_t send_event(HWND dialog, int32_t event, int32_t value) {
  stddlg_callback callback = stddlg_callback_slot;
  return callback ? callback(dialog, event, value) : 0;
}

bool has_callback() { return stddlg_callback_slot != nullptr; }

// EndDialog only marks the dialog for closing, which happens after stddlg_proc returns; its second
// argument becomes the result of stddlg_run.
void button_clicked(HWND dialog, int id) {
  for (int help : help_ids)
    if (id == help) {
      send_event(dialog, stddlg_event_help, 0);
      return;
    }
  if (id == IDOK) {
    int32_t answer = send_event(dialog, stddlg_event_ok, 0);
    if (!has_callback() || answer != stddlg_answer_special) EndDialog(dialog, IDOK);
    return;
  }
  if (id == IDCANCEL) {
    send_event(dialog, stddlg_event_cancel, 0);
    EndDialog(dialog, IDCANCEL);
    return;
  }
  if (has_callback() && send_event(dialog, stddlg_event_button, id) == stddlg_answer_special) EndDialog(dialog, id);
}

void command(HWND dialog, WPARAM wparam, LPARAM lparam) {
  HWND control = reinterpret_cast<HWND>(lparam);
  if (!control) return;  // menus and accelerators are not dispatched
  int id = LOWORD(wparam);
  // The notification code means something only together with the control's class (1 is both
  // CBN_SELCHANGE and LBN_SELCHANGE), so the class name is looked up before the code is compared.
  int code = HIWORD(wparam);
  char class_name[80];
  if (!GetClassNameA(control, class_name, sizeof class_name)) return;
  // With no callback the other controls have nobody to report to, but buttons still pass so that
  // OK and Cancel can close the dialog.
  if (!has_callback() && !text_equal_nocase(class_name, "BUTTON")) return;
  if (text_equal_nocase(class_name, "EDIT")) {
    if (code == EN_CHANGE) send_event(dialog, stddlg_event_edit_change, id);
  } else if (text_equal_nocase(class_name, "COMBOBOX")) {
    if (code == CBN_SELCHANGE) send_event(dialog, stddlg_event_selection, id);
  } else if (text_equal_nocase(class_name, "LISTBOX")) {
    if (code == LBN_SELCHANGE) {
      send_event(dialog, stddlg_event_selection, id);
    } else if (code == LBN_DBLCLK) {
      if (send_event(dialog, stddlg_event_list_double, id) == stddlg_answer_special) EndDialog(dialog, id);
    }
  } else if (text_equal_nocase(class_name, "BUTTON") && code == BN_CLICKED) {
    button_clicked(dialog, id);
  }
}

}  // namespace

extern "C" INT_PTR CALLBACK stddlg_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_INITDIALOG: {
      HFONT font = reinterpret_cast<HFONT>(host_get_info(host_info_dialog_font));
      if (font) set_children_font(dialog, font);
      centre_window(dialog);
      // Sent after the font and the centring, so the callback can override both, and before
      // ShowWindow, so its changes are in place when the dialog appears.
      int32_t answer = send_event(dialog, stddlg_event_init, 0);
      ShowWindow(dialog, SW_SHOW);
      // FALSE tells Windows that the focus is already set; TRUE lets it focus the default control.
      return answer == 1 ? FALSE : TRUE;
    }
    case WM_COMMAND: command(dialog, wparam, lparam); return TRUE;
    default: return FALSE;
  }
}
