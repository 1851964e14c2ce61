// The module's instance handle: recorded at process attach; every resource
// of the module (strings, dialog templates) is loaded from it. Null until
// the library is attached (and in test programs that link subsystems
// directly, where a test may set it to a handle of its choosing).
#pragma once

#include "win32.h"

extern HINSTANCE module_instance;
