/*
 * Defines two process-wide values, both null until other code sets them.
 */
#include "core/host_interface.h"
#include "core/module_instance.h"

std::atomic<host_interface_table *> host_table{nullptr};
HINSTANCE module_instance = nullptr;
