// Clearing memory that held a secret, in a way the compiler may not drop
// as a dead store before the memory is released or goes out of scope.
#pragma once

#include <cstddef>

// Writes zeros over size bytes at block (null does nothing).
void wipe_memory(void *block, size_t size);
