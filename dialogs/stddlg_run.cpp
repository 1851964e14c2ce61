// Running a modal dialog with a callback.
#include "dialogs/stddlg.h"
#include "dialogs/stddlg_slot.h"
#include "core/host_interface.h"
#include "core/module_instance.h"

stddlg_callback stddlg_callback_slot = nullptr;

INT_PTR stddlg_run(const char *template_name, stddlg_callback callback) {
  // Saved so that a callback which runs another dialog is back in the slot when the inner one
  // ends; DialogBoxParamA returns only then, or on failure.
  stddlg_callback previous = stddlg_callback_slot;
  stddlg_callback_slot = callback;
  HWND owner = reinterpret_cast<HWND>(host_get_info(host_info_window));
  INT_PTR result = DialogBoxParamA(module_instance, template_name, owner, stddlg_proc, 0);
  stddlg_callback_slot = previous;
  return result;
}
