// "FEDIT", 320 x 200 dialog units in "MS Sans Serif" 8 point. The edit
// control is the first tab stop, so it keeps the focus the editor gives it.
#include "resources/fedit_dialog.h"

namespace {

constexpr DWORD button = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;
constexpr DWORD editor = WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER | WS_VSCROLL | WS_HSCROLL | ES_MULTILINE |
                         ES_AUTOVSCROLL | ES_AUTOHSCROLL | ES_WANTRETURN;

constexpr win32_dialog_item fedit_items[] = {
    {"EDIT", "", 101, editor, WS_EX_CLIENTEDGE, 6, 6, 308, 166},
    {"BUTTON", "OK", 1, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 6, 180, 50, 14},
    {"BUTTON", "Cancel", 2, button, 0, 60, 180, 50, 14},
    {"BUTTON", "Cut", 102, button, 0, 150, 180, 50, 14},
    {"BUTTON", "Copy", 103, button, 0, 204, 180, 50, 14},
    {"BUTTON", "Paste", 104, button, 0, 258, 180, 50, 14},
};

}  // namespace

const win32_dialog_template fedit_dialog_template = {
    "FEDIT",
    WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT,
    0,
    0, 0, 320, 200,
    nullptr,
    "Edit file",
    "MS Sans Serif",
    8,
    fedit_items,
    sizeof(fedit_items) / sizeof(fedit_items[0]),
};
