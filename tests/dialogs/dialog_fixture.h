// What the dialog tests share: a host that answers the owner window and
// the dialog font, and a person who acts on dialogs from another thread.
#pragma once

#include <functional>

#include "win32.h"

namespace dialog_test {

// The controls of the "STDDLG" template.
enum : int {
  help_button = 9,
  help_button_25 = 25,
  help_button_32651 = 32651,
  other_button = 50,
  list_control = 60,
  combo_control = 70,
  edit_control = 80,
  label_7000 = 7000,
  label_7001 = 7001,
  label_7050 = 7050,
  label_7051 = 7051,
};

// Installs the host table copy (get_host_info answers window for index 6
// and font for index 7) and points module_instance at this program, whose
// descriptor holds the test templates and "FEDIT".
void install_host(HWND window, HFONT font);

// Runs app on this thread while person(dialog) acts on the first modal
// dialog that opens, on another thread. Dialogs the person leaves open are
// ended with -2 so that a failing test cannot hang. app's result.
long long with_person(const std::function<long long()> &app, const std::function<void(HWND)> &person);

// True while dialog is the newest open modal dialog.
bool still_open(HWND dialog);
// Waits (up to 5 seconds) until dialog is the newest open modal dialog
// again, as after a nested dialog has closed.
bool back_to(HWND dialog);

}  // namespace dialog_test
