// Resources of the test program, found through GetModuleHandleA(nullptr).
#pragma once

#include "win32.h"

// "PANEL": a child dialog of class "test_panel" (which the tests register)
// in "MS Sans Serif" 8 point: two labels, a frame and a nested group.
extern const win32_dialog_template test_panel_template;
// Item rectangles of "PANEL" in dialog units, in template order.
extern const win32_dialog_item test_panel_items[];
extern const size_t test_panel_item_count;

constexpr UINT test_string_short = 2;     // "HalvernW"
constexpr UINT test_string_long = 1000;  // "HalvernW: User %s, password failure"
