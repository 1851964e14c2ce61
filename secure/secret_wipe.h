// Erasing secrets (passwords) from buffers once they have been used, in a
// way the compiler does not drop as a dead store.
#pragma once

#include <cstddef>

void secret_wipe(void *buffer, size_t size);
