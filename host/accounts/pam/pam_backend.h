// The "pam:SERVICE" back end: the system's accounts through PAM. A login is
// pam_authenticate and pam_acct_mgmt; a change authenticates the current
// password again and then runs pam_chauthtok, whose conversation answers
// the current-password and new-password prompts; passwd sets a password
// with pam_chauthtok as root does. An account must exist already (PAM
// creates none). No stored hash is shown to the host, so every change
// verifies the current password through PAM.
//
// The PAM calls run in privileged helper processes (pam_helper.h), split
// off when the back end is opened, before the host gives up root: the
// sessions that face the network never hold the privileges PAM needs. The
// host keeps up to one helper per hashing worker. A request that finds its
// helper dead, or that gets no answer within the time-out, fails (the
// session gets its 554 reply) and the helper is dropped; the next request
// asks the monitor for a new one.
#pragma once

#include <memory>
#include <string>

#include "host/accounts/account_backend.h"

// Null with *error set when the monitor cannot be started.
std::unique_ptr<account_backend> pam_backend_open(const std::string &service, int timeout_ms, std::string *error);
