// Extended attributes carried from one open file to another: POSIX ACLs
// (system.posix_acl_access) and user.* notes, which a file replaced by a
// new copy would otherwise lose.
#pragma once

#include <string>

// What file_copy_attributes could not carry.
struct file_attribute_outcome {
  std::string failed;   // the attribute whose read or write failed; "" when the list itself failed
  std::string skipped;  // the first security.* attribute left out, "" when none
};

// Gives the file open on to_fd every extended attribute of the file open
// on from_fd. A security.* attribute the process may not set (EPERM,
// EACCES, ENOTSUP: an unprivileged process and an LSM label) is left out
// and named in outcome->skipped; every other failure stops the copy. A
// file system without extended attributes has none to copy. Answers 0, or
// the errno of the failure with outcome->failed naming the attribute.
int file_copy_attributes(int from_fd, int to_fd, file_attribute_outcome *outcome);
