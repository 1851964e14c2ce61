#include "platform/posix/file_attributes.h"

#include <sys/xattr.h>

#include <cerrno>
#include <string_view>
#include <vector>

namespace {

// A list or value that may grow between asking for its size and reading
// it is asked for again, a few times.
constexpr int size_attempts = 8;

// The NUL-separated attribute names of fd. 0 or an errno; no support for
// attributes is an empty list.
int attribute_names(int fd, std::vector<char> *names) {
  for (int attempt = 0; attempt < size_attempts; ++attempt) {
    const ssize_t size = ::flistxattr(fd, nullptr, 0);
    if (size < 0) {
      if (errno != ENOTSUP) return errno;
      names->clear();
      return 0;
    }
    names->resize(static_cast<size_t>(size));
    const ssize_t got = size == 0 ? 0 : ::flistxattr(fd, names->data(), names->size());
    if (got >= 0) {
      names->resize(static_cast<size_t>(got));
      return 0;
    }
    if (errno != ERANGE) return errno;
  }
  return ERANGE;
}

int attribute_value(int fd, const char *name, std::vector<char> *value) {
  for (int attempt = 0; attempt < size_attempts; ++attempt) {
    const ssize_t size = ::fgetxattr(fd, name, nullptr, 0);
    if (size < 0) return errno;
    value->resize(static_cast<size_t>(size));
    const ssize_t got = size == 0 ? 0 : ::fgetxattr(fd, name, value->data(), value->size());
    if (got >= 0) {
      value->resize(static_cast<size_t>(got));
      return 0;
    }
    if (errno != ERANGE) return errno;
  }
  return ERANGE;
}

bool may_be_left_out(std::string_view name, int error) {
  return name.substr(0, 9) == "security." && (error == EPERM || error == ENOTSUP || error == EACCES);
}

}  // namespace

int file_copy_attributes(int from_fd, int to_fd, file_attribute_outcome *outcome) {
  outcome->failed.clear();
  outcome->skipped.clear();
  std::vector<char> names;
  if (const int error = attribute_names(from_fd, &names)) return error;
  std::vector<char> value;
  for (size_t at = 0; at < names.size();) {
    const std::string_view name(names.data() + at);
    at += name.size() + 1;
    if (name.empty()) continue;
    if (const int error = attribute_value(from_fd, name.data(), &value)) {
      if (error == ENODATA) continue;  // removed since the list was made
      outcome->failed = name;
      return error;
    }
    if (::fsetxattr(to_fd, name.data(), value.data(), value.size(), 0) == 0) continue;
    const int error = errno;
    if (may_be_left_out(name, error)) {
      if (outcome->skipped.empty()) outcome->skipped = name;
      continue;
    }
    outcome->failed = name;
    return error;
  }
  return 0;
}
