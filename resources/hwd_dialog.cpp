// The status panel: a child dialog of class "hdlg_hdw", 224 x 28 dialog
// units, two etched frames around counters and the last user and address.
#include "resources/module_resources.h"

namespace {

// WS_GROUP starts a new dialog group at each static, so no text here shares a group with the one
// before it.
constexpr DWORD label_right = WS_CHILD | WS_VISIBLE | WS_GROUP | SS_RIGHT;
constexpr DWORD label_left = WS_CHILD | WS_VISIBLE | WS_GROUP | SS_LEFT;
constexpr DWORD etched_frame = WS_CHILD | WS_VISIBLE | SS_ETCHEDFRAME;

// Text rows start at y 4 and 13. The counter labels end at x 45 (4 + 41, 8 + 37) and the numbers
// at x 70 (50 + 20, 49 + 21), so growing numbers extend to the left; keep x plus width when
// resizing one.
constexpr win32_dialog_item hwd_items[] = {
    {"STATIC", "Total conns:", -1, label_right, 0, 4, 4, 41, 9},
    {"STATIC", "Total errors", -1, label_right, 0, 8, 13, 37, 8},
    {"STATIC", "0", panel_connections, label_right, 0, 50, 4, 20, 8},
    {"STATIC", "0", panel_errors, label_right, 0, 49, 13, 21, 8},
    {"STATIC", "Last user:", -1, label_right, 0, 85, 4, 31, 8},
    {"STATIC", "From:", -1, label_right, 0, 86, 13, 17, 8},
    {"STATIC", "-", panel_last_user, label_left, 0, 120, 4, 97, 8},
    {"STATIC", "-", panel_last_address, label_left, 0, 120, 13, 97, 8},
    {"STATIC", "Frame1", panel_frame_counters, etched_frame, 0, 1, 1, 78, 24},
    {"STATIC", "Frame2", panel_frame_user, etched_frame, 0, 81, 1, 140, 24},
};

}  // namespace

// DS_SETFONT goes with the typeface and size below; dialog units scale with that font.
const win32_dialog_template hwd_dialog_template = {
    "HWD",
    WS_CHILD | DS_SETFONT,
    0,
    0, 0, 224, 28,
    "hdlg_hdw",
    "",
    "MS Sans Serif",
    8,
    hwd_items,
    sizeof(hwd_items) / sizeof(hwd_items[0]),
};
