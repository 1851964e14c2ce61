// The test program's templates: "STDDLG" with every kind of control the
// standard procedure dispatches, "INNER" for nesting, "FEDIT" itself and
// "FEDITWRAP", an editor whose control wraps at 10 "Courier New" characters.
#include "dialogs/dialog_fixture.h"
#include "resources/fedit_dialog.h"

using namespace dialog_test;

namespace {

constexpr DWORD push = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;
constexpr DWORD label = WS_CHILD | WS_VISIBLE | SS_LEFT;

// The six buttons start 44 units apart, from 4 to 224, and the last ends at 264, inside the
// 280-unit width. Three of them are help buttons with different ids, so that each id can be tested
// by its own click. LBS_NOTIFY makes the list box report selection changes and double-clicks to
// the dialog.
constexpr win32_dialog_item stddlg_items[] = {
    {"EDIT", "", edit_control, WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 0, 4, 4, 100, 12},
    {"BUTTON", "OK", IDOK, push, 0, 4, 20, 40, 14},
    {"BUTTON", "Cancel", IDCANCEL, push, 0, 48, 20, 40, 14},
    {"BUTTON", "Help", help_button, push, 0, 92, 20, 40, 14},
    {"BUTTON", "Help25", help_button_25, push, 0, 136, 20, 40, 14},
    {"BUTTON", "Help32651", help_button_32651, push, 0, 180, 20, 40, 14},
    {"BUTTON", "Other", other_button, push, 0, 224, 20, 40, 14},
    {"LISTBOX", "", list_control, WS_CHILD | WS_VISIBLE | WS_BORDER | LBS_NOTIFY, 0, 4, 40, 80, 40},
    {"COMBOBOX", "", combo_control, WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, 0, 90, 40, 80, 40},
    {"STATIC", "7000", label_7000, label, 0, 4, 90, 30, 8},
    {"STATIC", "7001", label_7001, label, 0, 40, 90, 30, 8},
    {"STATIC", "7050", label_7050, label, 0, 76, 90, 30, 8},
    {"STATIC", "7051", label_7051, label, 0, 112, 90, 30, 8},
};

// These ids match STDDLG's OK and Cancel without a clash, since a control id is looked up within
// one dialog.
constexpr win32_dialog_item inner_items[] = {
    {"BUTTON", "OK", IDOK, push, 0, 4, 4, 40, 14},
    {"BUTTON", "Cancel", IDCANCEL, push, 0, 48, 4, 40, 14},
};

// Leaving out WS_HSCROLL and ES_AUTOHSCROLL is what makes the multi-line control wrap at its
// width.
constexpr DWORD wrapping_editor = WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER | WS_VSCROLL | ES_MULTILINE;
// 40 dialog units are 60 pixels: 10 characters of 6 pixels.
constexpr win32_dialog_item fedit_wrap_items[] = {
    {"EDIT", "", 101, wrapping_editor, 0, 6, 6, 40, 100},
    {"BUTTON", "OK", 1, push, 0, 6, 110, 50, 14},
    {"BUTTON", "Cancel", 2, push, 0, 60, 110, 50, 14},
    {"BUTTON", "Cut", 102, push, 0, 114, 110, 50, 14},
    {"BUTTON", "Copy", 103, push, 0, 168, 110, 50, 14},
    {"BUTTON", "Paste", 104, push, 0, 222, 110, 50, 14},
};

// DS_SETFONT puts the template's own font to use, and dialog units scale with that font.
constexpr DWORD popup = WS_POPUP | WS_CAPTION | DS_MODALFRAME | DS_SETFONT;

// The first three rows take their item counts from the array sizes, so a control added above needs
// no change here.
const win32_dialog_template templates[] = {
    {"STDDLG", popup, 0, 0, 0, 280, 110, nullptr, "Standard", "MS Sans Serif", 8, stddlg_items,
     sizeof(stddlg_items) / sizeof(stddlg_items[0])},
    {"INNER", popup, 0, 0, 0, 100, 30, nullptr, "Inner", "MS Sans Serif", 8, inner_items,
     sizeof(inner_items) / sizeof(inner_items[0])},
    {"FEDITWRAP", popup, 0, 0, 0, 280, 130, nullptr, "Edit file", "MS Sans Serif", 8, fedit_wrap_items,
     sizeof(fedit_wrap_items) / sizeof(fedit_wrap_items[0])},
    fedit_dialog_template,
};

}  // namespace

// install_host points module_instance at this module, so a test opens its dialogs by name from the
// array handed over here.
WIN32_DEFINE_MAIN_MODULE = {
    WIN32_MODULE_ABI_VERSION, nullptr, nullptr, 0, nullptr, 0, templates, sizeof(templates) / sizeof(templates[0]),
    nullptr,
};
