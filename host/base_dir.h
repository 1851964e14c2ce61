// The base directory as a serving host trusts it: only what the host's own
// user owns and nobody else may write, and never through a symbolic link.
//
// At start the directory itself and every file of the host's own that
// exists in it (the account file, the event log, the configuration and
// alias files, the control socket, the lock file, the second directory,
// diagnostic logs) must belong to the user the host runs as and be
// writable by nobody else, and none of them may be a symbolic link. Later,
// the event log is opened through base_dir_open_file, relative to a
// descriptor of the directory, never following a link; the account file,
// which a passwd-file back end keeps elsewhere, is opened by its path with
// O_NOFOLLOW (account_file.h), and the module opens its own files through
// the platform layer.
#pragma once

#include <sys/types.h>

#include <string>

// The host's lock file (see base_dir_lock).
inline constexpr const char base_dir_lock_name[] = "halvern-host.lock";

// Opens the directory at path (already made absolute and free of links) and
// checks it and the host's files in it. False, with a message naming the
// file and what is wrong with it, when any of them is refused.
bool base_dir_open(const std::string &path);

// Opens name in the base directory without following a link (O_NOFOLLOW |
// O_CLOEXEC are added to flags). A symbolic link, or a file that another
// user owns or others may write, is refused with a message and -1 (errno
// ELOOP or EPERM). Before base_dir_open, answers -1 with EBADF.
int base_dir_open_file(const char *name, int flags, mode_t mode);

// Removes the socket that an earlier run left at name, so that a new one
// can be bound there. True when nothing is at name now; false, with a
// message, when name is anything but an acceptable socket (never removed).
bool base_dir_remove_stale_socket(const char *name);

// For a host that must check before it may open the directory itself:
// true when no host holds the lock of the directory at path (nothing is
// created or changed); false, with the message of base_dir_lock, when one
// does.
bool base_dir_not_served(const std::string &path);

// Takes the exclusive lock that makes this process the only host serving
// the base directory, for as long as it runs. True when held; false, with
// a message, when another host holds it or the lock file cannot be opened.
bool base_dir_lock();
