// The "ldap:URI" back end: accounts that are entries of an LDAP directory,
// through libldap. URI is an ldapi://, ldaps:// or ldap:// URI; an
// ldap:// connection is upgraded by StartTLS unless LDAP_STARTTLS is off.
//
// The entry of a name is found either by a DN template (LDAP_USER_DN, the
// name put in as an escaped DN value) or by a search (LDAP_SEARCH_BASE and
// LDAP_SEARCH_FILTER, the name put in as an escaped filter value, bound as
// LDAP_BIND_DN): exactly one entry must match, else the name is unknown. A
// name never becomes DN or filter syntax (ldap_escape.h).
//
// A login is a simple bind as the entry's DN with the password, on a
// connection kept for users' binds, never on a search connection; an empty
// password is refused before any bind (it would be an unauthenticated bind,
// which succeeds). A change binds so and asks for the Password Modify
// extended operation with the old and the new password: the directory
// hashes the new one and applies its own password policy, whose refusal is
// the reason logged with the account. passwd sets a password by the same
// operation bound as LDAP_BIND_DN.
//
// A look-up answers "found" for every name without asking the directory:
// the check decides, and an unknown name costs a bind as a wrong password
// does (a bind to the template's DN, which does not exist, or, for a
// search that found nothing, to a fixed DN under the search base that no
// entry has). No stored hash is shown to the host.
//
// Every request is bounded by ACCOUNTS_TIMEOUT_MS and the request's own
// deadline: a directory that does not answer makes it fail as an outage
// (never a refusal), its connection is dropped, and the next request
// connects again.
#pragma once

#include <memory>
#include <string>

#include "host/accounts/account_backend.h"
#include "host/accounts/ldap/ldap_settings.h"

// Null with *error set when the settings are unusable or the bind password
// cannot be read. Makes no connection yet.
std::unique_ptr<account_backend> ldap_backend_open(const ldap_settings &settings, int timeout_ms, std::string *error);
