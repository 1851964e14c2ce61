// The host interface table as this host fills it: the seven entries the
// module uses, and for every other entry a function that reports
// "host entry N is not provided" and answers 0.
#pragma once

#include "core/host_interface.h"

void fill_host_table(host_interface_table *table);
