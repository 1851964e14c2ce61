// Which texts can be account names.
#pragma once

#include <cstddef>

// Longest account name in bytes (it must fit the host's 256-byte buffers).
inline constexpr size_t account_name_max = 255;

// True when name can be an account name: 1 to 255 bytes, no ':', no control
// character (below 32, or 127), not starting with '#'. Other names are never
// found and never created.
bool account_name_valid(const char *name);
