/*
 * Defines the process-wide pointer to the host interface table, initially null.
 */
#include "module/host_interface.h"

host_interface_table *host_table = nullptr;
