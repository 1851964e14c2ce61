// The resources HALVERNW.DLL carries: its string table, the status panel's
// dialog template "HWD" and its version information. The module publishes
// them to the loader with its descriptor.
#pragma once

#include "win32.h"

// String table ids.
enum module_string_id : UINT {
  string_panel_caption = 1,     // "Halvern PopPass Server"
  string_short_name = 2,        // "HalvernW"
  string_server_name = 100,     // "HalvernW PopPass Server"
  string_not_known = 201,       // "%s is not known at this site.\r\n"
  string_password_failure = 1000,
  string_password_changed = 1001,
};

// Status panel control ids.
enum panel_control_id : int {
  panel_connections = 101,
  panel_errors = 102,
  panel_last_user = 103,
  panel_last_address = 104,
  panel_frame_counters = 105,
  panel_frame_user = 106,
};

extern const win32_string_resource module_strings[];
extern const size_t module_string_count;

extern const win32_dialog_template hwd_dialog_template;

extern const win32_version_info module_version_info;

// All templates of the module ("HWD", and "FEDIT" of the text-file editor).
extern const win32_dialog_template module_dialog_templates[];
extern const size_t module_dialog_template_count;
