// The directory list of a search variable such as PATH.
#include <string>
#include <vector>

#include "kernel_internal.h"

namespace {

bool looks_like_windows_path(const std::string &text) {
  return text.find('\\') != std::string::npos || (text.size() >= 2 && text[1] == ':');
}

}  // namespace

namespace hwin32 {

std::vector<std::string> search_directories(const std::string &value) {
  std::vector<std::string> dirs;
  // The form is chosen once for the whole list. "C:\bin" has no ';' but must not be split at its
  // colon, while "/usr/bin:/bin" is split there.
  bool windows_form = value.find(';') != std::string::npos || looks_like_windows_path(value);
  char separator = windows_form ? ';' : ':';
  std::string::size_type start = 0;
  // With <=, an empty value still makes one pass, whose empty entry is dropped; after the last
  // entry start is size + 1, which ends the loop.
  while (start <= value.size()) {
    std::string::size_type end = value.find(separator, start);
    if (end == std::string::npos) end = value.size();
    std::string entry = value.substr(start, end - start);
    std::string host;
    if (!entry.empty()) {
      if (!windows_form)
        dirs.push_back(entry);
      else if (hwin32::host_path(entry.c_str(), host))
        dirs.push_back(host);
    }
    start = end + 1;
  }
  return dirs;
}

}  // namespace hwin32
