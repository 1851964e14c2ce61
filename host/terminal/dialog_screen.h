// A dialog shown in the terminal and the keys that act on it.
#pragma once

#include <string>

#include "win32.h"

namespace terminal {

// Shows dialog, its caption and `subject` (what it works on, "" for
// none) in its top row, and hands it each key until done() is true. Holds
// the screen only while drawing and reading a key, never during a drive
// call, so a message box that the dialog opens can take the screen.
void run_dialog_screen(HWND dialog, const std::string &subject, bool (*done)());

}  // namespace terminal
