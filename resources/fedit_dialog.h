// The text-file editor's dialog template "FEDIT": the multi-line edit
// control 101 (scrolling sideways, so lines are never wrapped), OK (1),
// Cancel (2), Cut (102), Copy (103) and Paste (104).
#pragma once

#include "win32.h"

extern const win32_dialog_template fedit_dialog_template;
