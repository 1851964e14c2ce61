// Giving a dialog's controls one font.
#include "dialogs/stddlg.h"

namespace {
// Controls in this id range keep the fonts of their templates.
constexpr int own_font_first = 7001;
constexpr int own_font_last = 7050;
}  // namespace

extern "C" BOOL CALLBACK enum_children(HWND child, LPARAM font) {
  int id = GetDlgCtrlID(child);
  if (id < own_font_first || id > own_font_last)
    SendMessageA(child, WM_SETFONT, static_cast<WPARAM>(font), font ? TRUE : FALSE);
  return TRUE;
}

void set_children_font(HWND window, HFONT font) {
  EnumChildWindows(window, enum_children, reinterpret_cast<LPARAM>(font));
}
