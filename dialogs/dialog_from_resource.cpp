// A modeless dialog from a template among the module's resources.
#include "dialogs/stddlg.h"
#include "core/module_instance.h"

HWND dialog_from_resource(const char *template_name, HWND parent, DLGPROC proc) {
  HRSRC found = FindResourceA(module_instance, template_name, RT_DIALOG);
  if (!found) return nullptr;
  HGLOBAL loaded = LoadResource(module_instance, found);
  if (!loaded) return nullptr;
  auto *dialog = static_cast<const win32_dialog_template *>(LockResource(loaded));
  if (!dialog) return nullptr;
  // Resources stay with the module while it is loaded: nothing to release.
  return CreateDialogIndirectParamA(module_instance, dialog, parent, proc, 0);
}
