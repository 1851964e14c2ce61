// The host interface table as this host fills it: the seven entries the
// module uses, and for every other entry a function that reports
// "host entry N is not provided" and answers 0.
#pragma once

#include "core/host_interface.h"
#include "win32.h"

void fill_host_table(host_interface_table *table);

// Binds the module's optional session exports into host ("poppass_client_address"
// and "poppass_report_outage"); a missing one stays null and the entries work
// without it.
void bind_session_exports(HMODULE module);
