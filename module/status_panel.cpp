#include "module/status_panel.h"

#include <cstdio>

#include "module/module_instance.h"
#include "module/module_state.h"
#include "resources/module_resources.h"

namespace {
constexpr const char panel_class_name[] = "hdlg_hdw";
// The extra space the system's default dialog procedure keeps per window.
constexpr int dialog_window_extra = 30;

void set_counter_label(HWND panel, int control_id, int32_t value) {
  char text[80];
  std::snprintf(text, sizeof text, "%d", static_cast<int>(value));
  SetDlgItemTextA(panel, control_id, text);
}
}  // namespace

WORD register_panel_class(void) {
  WNDCLASSA wc = {};
  wc.style = CS_HREDRAW;
  wc.lpfnWndProc = core_proc;
  wc.cbClsExtra = 0;
  wc.cbWndExtra = dialog_window_extra;
  wc.hInstance = module_instance;
  wc.hIcon = nullptr;
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
  wc.lpszMenuName = nullptr;
  wc.lpszClassName = panel_class_name;
  return RegisterClassA(&wc);
}

extern "C" LRESULT CALLBACK core_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_CREATE) ShowWindow(window, SW_SHOW);
  return DefDlgProcA(window, message, wparam, lparam);
}

void update_panel_counts(void) {
  HWND panel = panel_window.load();
  if (!panel) return;
  set_counter_label(panel, panel_connections, connections_counter.load());
  set_counter_label(panel, panel_errors, errors_counter.load());
}

void panel_set_label(int control_id, const char *text) {
  HWND panel = panel_window.load();
  if (panel) SetDlgItemTextA(panel, control_id, text);
}
