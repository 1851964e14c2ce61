// The callback slot that stddlg_proc serves and stddlg_run fills: one per
// process, no lock (dialogs run from one thread at a time).
#pragma once

#include "dialogs/stddlg.h"

extern stddlg_callback stddlg_callback_slot;
