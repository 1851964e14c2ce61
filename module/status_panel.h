// The status panel: class "hdlg_hdw" registered at attach, created from the
// template "HWD" inside the host's frame, labels updated by worker threads
// (core/panel_labels.h).
#pragma once

#include "win32.h"

// Registers the panel's window class; the class atom, 0 on failure.
WORD register_panel_class(void);

// The class procedure: shows the window on WM_CREATE; everything goes on to
// DefDlgProcA, whose answer it returns.
extern "C" LRESULT CALLBACK core_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
