// The status panel's labels, written by worker threads (listener, sessions)
// once the panel exists. The panel itself (its class and procedure) belongs
// to the module shell; these routines need only the published window.
#pragma once

#include "win32.h"

// Writes both counters into controls 101 and 102 when a panel exists;
// does nothing otherwise.
void update_panel_counts(void);

// Sets one label of the panel when a panel exists.
void panel_set_label(int control_id, const char *text);
