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

// Logs, in the host's log and the event log, that the accounts' outage
// began (started) or ended, naming the kind of back end (host.accounts_kind,
// never its settings). The accounts' outage report (accounts.h).
void host_report_accounts_outage(bool started);
