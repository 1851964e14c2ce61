// cryptlib types and constants (filled in by the secure-transport work).
#pragma once

#include "types.h"
