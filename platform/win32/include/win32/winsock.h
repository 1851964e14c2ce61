// Windows Sockets 1.1 types and constants (filled in by the sockets work).
#pragma once

#include "types.h"
