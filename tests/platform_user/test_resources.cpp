/*
 * Defines the test program's resources as constant tables, two strings and one dialog template
 * with four static controls, and registers them as the main module's, where lookups by string id
 * or template name find them. Tests also use the template directly or copy it to change single
 * fields.
 */
#include "platform_user/test_resources.h"

namespace {
constexpr DWORD label_right = WS_CHILD | WS_VISIBLE | WS_GROUP | SS_RIGHT;
constexpr DWORD label_left = WS_CHILD | WS_VISIBLE | WS_GROUP | SS_LEFT;

const win32_string_resource strings[] = {
    {test_string_short, "HalvernW"},
    {test_string_long, "HalvernW: User %s, password failure"},
};
}  // namespace

// The extern declaration in the header gives this array external linkage; a const at namespace
// scope would otherwise be private to this file.
const win32_dialog_item test_panel_items[] = {
    {"STATIC", "Total conns:", -1, label_right, 0, 4, 4, 41, 9},
    {"STATIC", "0", 101, label_right, 0, 50, 4, 20, 8},
    {"STATIC", "-", 103, label_left, 0, 120, 4, 97, 8},
    {"STATIC", "Frame1", 105, WS_CHILD | WS_VISIBLE | SS_ETCHEDFRAME, 0, 1, 1, 78, 24},
};
const size_t test_panel_item_count = sizeof(test_panel_items) / sizeof(test_panel_items[0]);

const win32_dialog_template test_panel_template = {
    "PANEL", WS_CHILD | DS_SETFONT, 0, 0, 0, 224, 28, "test_panel", "", "MS Sans Serif", 8,
    test_panel_items, test_panel_item_count,
};

namespace {
const win32_dialog_template dialogs[] = {test_panel_template};
}

WIN32_DEFINE_MAIN_MODULE = {
    WIN32_MODULE_ABI_VERSION, nullptr, nullptr, 0, strings, sizeof(strings) / sizeof(strings[0]),
    dialogs, sizeof(dialogs) / sizeof(dialogs[0]), nullptr,
};
