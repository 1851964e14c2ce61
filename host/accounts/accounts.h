// The host's accounts: the front that the host's lookup_user,
// check_password and change_password entries and the passwd and check
// commands use, over one of the back ends of account_backend.h, chosen by a
// back-end name (accounts_open):
//
//   file                  the file "accounts" in the base directory (default)
//   passwd-file:PATH      a file of the same format elsewhere
//   pam:SERVICE           the system's accounts, through PAM
//   postgresql:CONNINFO   a PostgreSQL table, through libpq
//
// Every operation runs on the account threads (hashing/hash_pool.h), so a
// session thread only waits. Names that can never be account names
// (account_names.h) are refused before any back end sees them. An unknown
// account costs the same hash as a wrong password, so no answer comes
// sooner for a name that does not exist.
//
// The account file is "accounts" in the base directory, created with mode
// 0600; a passwd-file keeps the mode and owner it has. It is a text file of
// lines ending in LF (a CR before the LF is tolerated and kept):
//
//   # comment lines start with '#'
//   alice:$y$j9T$........$...........
//   bob:{SHA512-CRYPT}$6$........$...........:1000:1000::/home/bob:/bin/sh
//
// An account line is NAME ':' HASH, optionally followed by ':' and further
// fields (uid, gid, gecos, home, shell, extra fields) that are kept byte for
// byte. NAME is matched exactly (case-sensitive); it is 1 to 255 bytes,
// contains no ':' and no control character, and does not start with '#'.
// HASH is a crypt(3) hash, optionally behind a {SCHEME} prefix
// (hashing/password_hash.h); new hashes are made in the configured scheme
// (yescrypt, "$y$", by default). Clear-text passwords are never written: a
// {PLAIN} or {CLEAR} one is accepted for checking and replaced by a hash at
// the next change. A HASH that is not a valid hash ("*", "!", empty) matches
// no password, which locks the account.
// Comment lines, blank lines and any other line are kept byte for byte
// whenever the file is rewritten; only the HASH of the changed account is
// replaced, and a new account is appended at the end. When a name appears
// twice, the first line counts.
//
// Readers never lock: the file is replaced whole, by renaming a complete,
// synced temporary file over it, so a reader sees the old or the new file
// (a file with other hard links, which a rename would part from the new
// text, is written in place behind a backup: account_file.h). Writers take
// an exclusive flock(2) on the lock file beside the account file
// (account_file_lock.h), waiting at most the lock wait
// (accounts_set_lock_wait_ms); while it is held the file is re-read, the
// one line replaced, written to a temporary file in the same directory,
// synced, renamed over the account file, and the directory synced.
// Passwords are hashed before the lock is taken, never under it. A
// file without its owner's write permission is never rewritten.
//
// Every routine is safe to call from many threads at once, and from several
// processes on the same directory. Passwords handed in are never copied
// anywhere but into hashing buffers, which are wiped after use; no routine
// writes anything to standard output or standard error.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/accounts/account_backend.h"
#include "host/accounts/ldap/ldap_settings.h"
#include "host/accounts/pam/pam_helper.h"

// The account file's name inside the base directory.
inline constexpr const char accounts_file_name[] = "accounts";

// What selects and configures a back end.
struct accounts_config {
  std::string backend_name = "file";  // file | passwd-file:PATH | pam:SERVICE | postgresql:CONNINFO | ldap:URI
  std::string base_dir;       // where "accounts" lies for the file back end
  // PostgreSQL statements (empty: the default table, see
  // postgresql/pg_backend.h); always prepared, user input only as $1...
  std::string lookup_sql;
  std::string change_sql;
  std::string set_sql;
  // The longest one request to a server may take; a serving host gives each
  // account request of a session as long, its wait for a worker included.
  int timeout_ms = 10000;
  // PAM: the uids of the accounts it may act on (uid 0 never), and whether
  // a password may be set without the current one (the passwd command).
  unsigned pam_first_uid = pam_default_first_uid;
  unsigned pam_last_uid = pam_default_last_uid;
  bool pam_set_allowed = false;
  // The ldap: back end: how entries are found, who searches (ldap/ldap_settings.h);
  // its URI is the back-end name's argument.
  ldap_settings ldap;
};

// The account file that config's back end keeps its accounts in (file,
// passwd-file:PATH), as an absolute path; empty for the other back ends.
// A passwd-file's path is the real one, every symbolic link resolved (when
// it exists): the file is written beside where it really is.
std::string accounts_file_path_of(const accounts_config &config);
// The same as named, links unresolved (what the administrator gave).
std::string accounts_file_path_named(const accounts_config &config);

// Opens the back end that config names. Null with *error set when the back-end
// name is unknown or the back end cannot be set up.
std::unique_ptr<account_backend> accounts_open(const accounts_config &config, std::string *error);

// The secrets of config's back end (a postgresql: connection string's
// passwords, the ldap: searching identity's password), which processes
// split off the host must not keep.
std::vector<std::string> accounts_backend_secrets(const accounts_config &config);

// The account front on a back end. Each operation answers -1 for an
// outage, distinct from a refusal: the back end could not be asked, or the
// calling thread's request (account_request.h) ran out of time before a
// worker took it, or the account threads' queue was full. An outage says
// nothing about the account or the password. The host entries turn it into
// a refusal for the module, telling the session that it was an outage.
//
// lookup: 1 found (user_name256 gets the name, account256 is cleared), 0 no
// such account, -1 outage; both buffers are untouched unless found.
int accounts_lookup_in(account_backend &backend, const char *name, char *user_name256, void *account256);
// check: 1 right; 0 wrong or refused (no such account, a locked one); -1
// outage. When right and account256 is not null, the block then carries
// proof of the check (account_block.h).
int accounts_check_in(account_backend &backend, const char *user, void *account256, const char *password);
// change: 1 when the new password is durably in place, 0 when refused
// (unknown account, wrong current password, empty new password, one the
// password policy refuses on a back end that stores hashes
// (password_policy.h), a failure to write), -1 outage (the back end could not be asked; whether a change
// that was sent took effect is then unknown). The current password is
// verified by the proof in account256 when it still fits the stored hash,
// else by hashing it again.
int accounts_change_in(account_backend &backend, const char *user, void *account256, const char *new_password,
                       const char *current_password);
// set: the password of user, creating the account where the back end can;
// 1 done, 0 not (an outage included).
int accounts_set_in(account_backend &backend, const char *user, const char *password);

// The same on the file back end of base_dir, for the tools and tests that
// work on one account file (no proof is kept between the calls); -1 when the
// file cannot be read.
int accounts_lookup(const char *base_dir, const char *name, char *user_name256, void *account256);
int accounts_check(const char *base_dir, const char *user, const char *password);
int accounts_change(const char *base_dir, const char *user, const char *new_password, const char *current_password);
int accounts_set(const char *base_dir, const char *user, const char *password);

// Where the accounts report what a caller should log but that is no
// failure: a change that is in force although its directory could not be
// synced (it answers 1). Called from the thread that made the change; null
// (the default) reports nothing. Applies to the whole process.
typedef void (*accounts_report_fn)(const char *text);
void accounts_set_report(accounts_report_fn sink);
void accounts_report(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Where the accounts report that an outage began (started true: the back
// end could not be asked, or requests ran out of time or room before a
// worker took them) or ended (the back end answered again). Called once per
// change, not per request, from the thread that saw it; null (the default)
// reports nothing. Applies to the whole process.
typedef void (*accounts_outage_fn)(bool started);
void accounts_set_outage_report(accounts_outage_fn sink);

// Removes the temporary files that changes interrupted by a crash left in
// the base directory ("accounts.new." and six letters or digits; regular
// files only, never through a symbolic link). For a host at start. Answers
// how many were removed, or -1 when the directory could not be read or the
// writers' lock not obtained.
int accounts_remove_leftovers(const char *base_dir);

// The same beside any account file the host writes (a passwd-file):
// the temporary files of path ("FILE.new." and six letters or digits) and
// of its in-place backup, in path's directory, regular files owned by this
// process's user only.
int accounts_remove_leftovers_of(const std::string &path);

// The longest a writer waits for the account file's lock, in milliseconds
// (default 5000; values below 1 mean 1). Applies to the whole process.
void accounts_set_lock_wait_ms(int ms);

// Turns core dumps off for this process, so that no password held in memory
// can end up in a core file. Answers 1 when done, 0 when the system refused.
// The account commands call it; a serving host should call it at start.
int accounts_disable_core_dumps();
