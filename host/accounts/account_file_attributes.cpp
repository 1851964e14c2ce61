/*
 * Copies the extended attributes of one open file to another. The names are listed first, then
 * each value is read and set in turn; the first failure that is not tolerated stops the copy with
 * its reason recorded, and attributes already set stay on the target.
 */
#include "host/accounts/account_file_attributes.h"

#include <sys/xattr.h>

#include <atomic>
#include <cerrno>
#include <string_view>
#include <vector>

#include "host/accounts/account_reason.h"
#include "host/accounts/accounts.h"

namespace {

// Shared by all calls: after the first skipped attribute, later ones are skipped without a report,
// whatever their name or file.
std::atomic<bool> skipped_reported{false};

// The list of attribute names of fd (NUL-separated); false on failure with
// errno set. No attributes (or no support for them) is an empty list.
bool attribute_names(int fd, std::vector<char> *names) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    const ssize_t size = ::flistxattr(fd, nullptr, 0);
    if (size < 0) {
      if (errno == ENOTSUP) {
        names->clear();
        return true;
      }
      return false;
    }
    names->resize(static_cast<size_t>(size));
    // A call with size 0 only answers the length needed and fills nothing, so an empty list is not
    // fetched.
    const ssize_t got = size == 0 ? 0 : ::flistxattr(fd, names->data(), names->size());
    if (got >= 0) {
      names->resize(static_cast<size_t>(got));
      return true;
    }
    if (errno != ERANGE) return false;  // grew meanwhile: ask again
  }
  errno = ERANGE;
  return false;
}

// Sized and retried like the name list, up to eight times; a value that keeps growing fails with
// ERANGE.
bool attribute_value(int fd, const char *name, std::vector<char> *value) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    const ssize_t size = ::fgetxattr(fd, name, nullptr, 0);
    if (size < 0) return false;
    value->resize(static_cast<size_t>(size));
    const ssize_t got = size == 0 ? 0 : ::fgetxattr(fd, name, value->data(), value->size());
    if (got >= 0) {
      value->resize(static_cast<size_t>(got));
      return true;
    }
    if (errno != ERANGE) return false;
  }
  errno = ERANGE;
  return false;
}

}  // namespace

bool account_file_copy_attributes(int from_fd, int to_fd, const std::string &path) {
  std::vector<char> names;
  if (!attribute_names(from_fd, &names)) {
    account_reason_set_errno("list the extended attributes of", path, errno);
    return false;
  }
  std::vector<char> value;
  for (size_t at = 0; at < names.size();) {
    const std::string_view name(names.data() + at);
    // Steps over the name and its NUL: for "user.a" and "user.bc", at goes 0, 7, 15.
    at += name.size() + 1;
    if (name.empty()) continue;
    if (!attribute_value(from_fd, name.data(), &value)) {
      if (errno == ENODATA) continue;  // removed since the list was made
      account_reason_set_errno(("read the attribute " + std::string(name) + " of").c_str(), path, errno);
      return false;
    }
    if (::fsetxattr(to_fd, name.data(), value.data(), value.size(), 0) == 0) continue;
    // Kept at once, since the calls below may change errno.
    const int error = errno;
    // Only a refused security.* label is tolerated; a refusal for another name, such as an ACL,
    // fails the copy.
    if (name.substr(0, 9) == "security." && (error == EPERM || error == ENOTSUP || error == EACCES)) {
      if (!skipped_reported.exchange(true))
        accounts_report("the attribute %s of %s is not kept when it is rewritten: %s", name.data(), path.c_str(),
                        "the service may not set it");
      continue;
    }
    account_reason_set_errno(("keep the attribute " + std::string(name) + " of").c_str(), path, error);
    return false;
  }
  return true;
}
