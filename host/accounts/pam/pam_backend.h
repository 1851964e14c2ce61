// The "pam:SERVICE" back end: the system's accounts through PAM. A login is
// pam_authenticate and pam_acct_mgmt; a change authenticates the current
// password again and then runs pam_chauthtok with the account's real uid,
// as passwd does for a user, whose conversation answers the
// current-password and new-password prompts; passwd sets a password with
// pam_chauthtok as root does. An account must exist already (PAM creates
// none), and only accounts inside the uid range are ever acted on (never
// uid 0). No stored hash is shown to the host, so every change verifies
// the current password through PAM.
//
// A look-up answers "found" for every name, without asking PAM: whether
// an account exists, lies outside the uid range or has another password is
// decided by the check, which answers all of them alike and no sooner than
// the helpers' fixed failure delay, so no refusal tells which accounts
// exist.
//
// The PAM calls run in privileged helper processes (pam_helper.h), split
// off when the back end is opened, before the host gives up root: the
// sessions that face the network never hold the privileges PAM needs. The
// host keeps at most one helper per account thread (twice the hashing
// workers), and the monitor starts no more than that. A request that finds
// its helper dead, or that gets no answer within the time-out, fails (the
// session gets its 554 reply) and the helper is dropped; the next request
// asks the monitor for a new one. What PAM says (its error and information
// messages) goes to the report sink with the account's name. The first
// reachability probe (account_backend.h, the start check's) is a ping
// through a helper; from then on every request that got, or did not get,
// its helper's answer (or a helper from the monitor) keeps the back end's
// reachability, and later probes only read it.
#pragma once

#include <memory>
#include <string>

#include "host/accounts/account_backend.h"
#include "host/accounts/pam/pam_helper.h"

// The longest a root PAM child may run for one request, whatever
// ACCOUNTS_TIMEOUT_MS (a setting of the service user's file) says.
inline constexpr int pam_request_limit_max_ms = 30000;

// Null with *error set when the monitor cannot be started. The settings'
// max_helpers is filled in here, as pam_helper_bound(hash_pool_workers()).

std::unique_ptr<account_backend> pam_backend_open(const pam_monitor_settings &settings, int timeout_ms,
                                                  std::string *error);

// The most helpers the monitor keeps alive for a host with workers hashing
// workers: one per account thread (twice the workers), so that no account
// job waits for another's helper, but never more than two per processor.
// The workers come from a file the service user may write: it may lower
// how many root processes run, never raise it.
unsigned pam_helper_bound(unsigned workers);

// Where the back end reports what PAM said during a request: the account's
// name and the message text (printable ASCII, never a password). Called on
// the account thread that made the request; null (the default) reports
// nothing. Applies to the whole process.
typedef void (*pam_backend_report_fn)(const char *account, const char *text);
void pam_backend_set_report(pam_backend_report_fn sink);
