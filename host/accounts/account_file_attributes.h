// The extended attributes of an account file, carried to the copy that
// replaces it: POSIX ACLs (system.posix_acl_access) and user.* notes an
// administrator gave the file would otherwise be lost at the first change.
#pragma once

#include <string>

// Gives the file open on to_fd every extended attribute of the file open
// on from_fd (path names the file, for the reason). A security.* attribute
// the process may not set (EPERM, ENOTSUP: an unprivileged service and an
// LSM label) is left out and reported once per process through
// accounts_report; every other failure is a failure, with its reason
// (account_reason.h). A file system without extended attributes has none to
// copy. Answers true when done.
bool account_file_copy_attributes(int from_fd, int to_fd, const std::string &path);
