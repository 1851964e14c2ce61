// Centring a window over its parent or the screen.
#include "dialogs/stddlg.h"

namespace {
// The nearest a centred window comes to the left and top edges.
constexpr LONG edge_margin = 5;
}  // namespace

void centre_window(HWND window) {
  if (!window) return;
  HWND parent = GetParent(window);
  RECT area;
  GetClientRect(parent ? parent : GetDesktopWindow(), &area);
  RECT own;
  GetWindowRect(window, &own);
  LONG w = own.right - own.left;
  LONG h = own.bottom - own.top;
  LONG x = area.right / 2 - w / 2;
  LONG y = area.bottom / 2 - h / 2;
  bool child = (static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE)) & WS_CHILD) != 0;
  if (!child && parent) {
    RECT parent_rect;
    GetWindowRect(parent, &parent_rect);
    x += parent_rect.left;
    y += parent_rect.top;
  }
  if (x < edge_margin) x = edge_margin;
  if (y < edge_margin) y = edge_margin;
  MoveWindow(window, x, y, w, h, TRUE);
}
