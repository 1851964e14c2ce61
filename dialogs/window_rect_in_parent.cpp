// A window's rectangle relative to its parent's window rectangle.
#include "dialogs/stddlg.h"

LONG window_rect_in_parent(HWND window, RECT *out) {
  RECT parent = {0, 0, 0, 0};
  RECT own = {0, 0, 0, 0};
  GetWindowRect(GetParent(window), &parent);
  GetWindowRect(window, &own);
  out->left = own.left - parent.left;
  out->top = own.top - parent.top;
  out->right = out->left + (own.right - own.left);
  out->bottom = out->top + (own.bottom - own.top);
  return out->right;
}
