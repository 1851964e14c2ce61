// The host interface table as this host fills it: the seven entries the
// module uses, and for every other entry a function that reports
// "host entry N is not provided" and answers 0.
//
// The account entries (lookup_user, check_password, change_password) run
// each call as one account request (account_request.h): the client address
// of the session on the calling thread, as the module tells it, and a
// deadline of the configured time-out from the call. An outage (accounts.h)
// reaches the module as a refusal (0; -1 "not found" for lookup_user), after
// the session has been told that it was one, so the client gets the reply
// it would get for a refusal and the module counts no password failure.
#pragma once

#include <string>

#include "core/host_interface.h"
#include "win32.h"

void fill_host_table(host_interface_table *table);

// Binds the module's optional exports into host ("poppass_client_address",
// "poppass_report_outage" and "hvmi_listening"); a missing one stays null
// and the host works without it.
void bind_session_exports(HMODULE module);

// Whether the service listens, for a status word the module just gave:
// true when word says enabled and the module's "hvmi_listening" answers 1.
// A module without that export counts as listening whenever it is enabled.
bool module_listening(uint32_t word);

// Logs, in the host's log and the event log, that the accounts' outage
// began (started) or ended, naming the kind of back end (host.accounts_kind,
// never its settings). The accounts' outage report (accounts.h).
void host_report_accounts_outage(bool started);

// The module reads its section of the configuration from HALVERN.INI in
// the base directory (host_info_base_dir); when the host's configuration
// is another file (--config), every file call of the module on that name
// acts on that file instead, so both read one file. Call before the
// module is initialised; base_dir as in host.base_dir.
void host_map_config_file(const std::string &base_dir, const std::string &config_file);
