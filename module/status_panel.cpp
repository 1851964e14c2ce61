/*
 * Registers the panel's window class and supplies its procedure, which leaves dialog behaviour to
 * the system.
 */
#include "module/status_panel.h"

#include "core/module_instance.h"
#include "core/module_state.h"
#include "resources/module_resources.h"

namespace {
constexpr const char panel_class_name[] = "hdlg_hdw";
// The extra space the system's default dialog procedure keeps per window.
constexpr int dialog_window_extra = 30;

}  // namespace

// Needs module_instance set beforehand, because the class is registered under that instance.
WORD register_panel_class(void) {
  WNDCLASSA wc = {};
  wc.style = CS_HREDRAW;
  wc.lpfnWndProc = core_proc;
  wc.cbClsExtra = 0;
  wc.cbWndExtra = dialog_window_extra;
  wc.hInstance = module_instance;
  wc.hIcon = nullptr;
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  // A class names a system colour as its index plus one, so that index 0 differs from a null
  // brush.
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
  wc.lpszMenuName = nullptr;
  wc.lpszClassName = panel_class_name;
  return RegisterClassA(&wc);
}

extern "C" LRESULT CALLBACK core_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_CREATE) ShowWindow(window, SW_SHOW);
  return DefDlgProcA(window, message, wparam, lparam);
}
