// The host's accounts: one file in the base directory that the host's
// lookup_user, check_password and change_password entries work on, and that
// the passwd and check commands use while the host is serving.
//
// The account file is "accounts" in the base directory, created with mode
// 0600. It is a text file of lines ending in LF (a CR before the LF is
// tolerated and kept):
//
//   # comment lines start with '#'
//   alice:$y$j9T$........$...........
//   bob:$y$j9T$........$...........
//
// An account line is NAME ':' HASH, optionally followed by ':' and further
// text that is kept as it is. NAME is matched exactly (case-sensitive); it
// is 1 to 255 bytes, contains no ':' and no control character, and does not
// start with '#'. HASH is a crypt(3) hash; new hashes are yescrypt ("$y$").
// Clear-text passwords are never stored. A HASH that is not a valid crypt
// hash ("*", "!", empty) matches no password, which locks the account.
// Comment lines, blank lines and any other line are kept byte for byte
// whenever the file is rewritten; only the HASH of the changed account is
// replaced, and a new account is appended at the end. When a name appears
// twice, the first line counts.
//
// Readers never lock: the file is only ever replaced whole, by renaming a
// complete, synced temporary file over it, so a reader sees the old or the
// new file. Writers take an exclusive flock(2) on the account file, waiting
// at most the lock wait (accounts_set_lock_wait_ms); while it is held the
// file is re-read, the one line replaced, written to a temporary file in the
// same directory, synced, renamed over the account file, and the directory
// synced. Passwords are hashed before the lock is taken, never under it. A
// file without its owner's write permission is never rewritten.
//
// Every routine is safe to call from many threads at once, and from several
// processes on the same directory. Passwords handed in are never copied
// anywhere but into hashing buffers, which are wiped after use; no routine
// writes anything to standard output or standard error.
#pragma once

// The account file's name inside the base directory.
inline constexpr const char accounts_file_name[] = "accounts";

// Looks up an account by its exact name. On success user_name256 (256 bytes)
// gets the account's name and account256 (256 bytes) the account block: the
// name again, zero-padded; both are untouched otherwise. Answers 1 when
// found, 0 when there is no such account (or no account file, or a name that
// can never be an account name), -1 when the account file cannot be read.
// Any answer but 1 costs one password hash, as much as accounts_check of a
// wrong password: callers that stop at an unknown name then take as long as
// for a known one.
int accounts_lookup(const char *base_dir, const char *name, char *user_name256, void *account256);

// Answers 1 when password is the account's password, 0 otherwise (no such
// account, wrong password, unreadable file, locked account). Every answer
// costs the same one password hash.
int accounts_check(const char *base_dir, const char *user, const char *password);

// Replaces the password of an existing account after checking
// current_password once more. Answers 1 when the new hash is durably in the
// file, 0 when the change was refused: unknown account, wrong current
// password, an empty new password, the lock not obtained within the lock
// wait, or any failure to write (read-only file or directory, full disk);
// the old file is then left as it was. A change that was renamed into place
// but whose directory sync failed is in force and answers 1; the report
// sink is told.
int accounts_change(const char *base_dir, const char *user, const char *new_password, const char *current_password);

// Sets the password of an account, creating the account (and the account
// file) when it does not exist. Answers 1 when done, 0 when refused: a name
// that cannot be an account name, an empty password, or the failures of
// accounts_change.
int accounts_set(const char *base_dir, const char *user, const char *password);

// Where the accounts report what a caller should log but that is no
// failure: a change that is in force although its directory could not be
// synced. Called from the thread that made the change; null (the default)
// reports nothing. Applies to the whole process.
typedef void (*accounts_report_fn)(const char *text);
void accounts_set_report(accounts_report_fn sink);

// Removes the temporary files that changes interrupted by a crash left in
// the base directory ("accounts.new." and six letters or digits; regular
// files only, never through a symbolic link). For a host at start. Answers
// how many were removed, or -1 when the directory could not be read or the
// writers' lock not obtained.
int accounts_remove_leftovers(const char *base_dir);

// The longest a writer waits for the account file's lock, in milliseconds
// (default 5000; values below 1 mean 1). Applies to the whole process.
void accounts_set_lock_wait_ms(int ms);

// Turns core dumps off for this process, so that no password held in memory
// can end up in a core file. Answers 1 when done, 0 when the system refused.
// The account commands call it; a serving host should call it at start.
int accounts_disable_core_dumps();
