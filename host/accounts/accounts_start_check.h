// What a serving host checks of its accounts before it serves, as the user
// it serves as, so that a back end that cannot work is said at start, not
// found out by the first client as a wrong password:
//
//   file          the account file readable, if there is one (none yet is
//                 a warning: "passwd" makes it), and changes possible
//   passwd-file   the file there and readable, and changes possible
//   postgresql    the database answers the look-up statement
//   pam           the service's file in /etc/pam.d (or /usr/lib/pam.d),
//                 and the PAM monitor answers
//
// "Changes possible" for an account file: its directory writable and
// searchable (a change renames a new copy over the file), and the file's
// owner and group such that a new copy made by this process can be given
// them (the owner is this user, or this process is root; the group is the
// one a new file in the directory gets, or one of this user's groups).
#pragma once

#include <string>

#include "host/accounts/accounts.h"

enum class accounts_start_verdict { ready, warning, stop };

// Checks config's back end (opened as backend). ready: nothing to say;
// warning or stop: *message says what is wrong, naming the file and the
// errno text, the database's words or the PAM service file. Bounded by the
// back end's time-out.
accounts_start_verdict accounts_start_check(const accounts_config &config, account_backend &backend,
                                            std::string *message);
