// A directory's names as a listing gives them, and the long name a
// generated short name stands for.
#include <algorithm>
#include <dirent.h>
#include <string>
#include <vector>

#include "file_info.h"
#include "kernel_internal.h"

namespace hwin32 {

std::vector<std::string> listed_names(const std::string &dir) {
  std::vector<std::string> names;
  if (DIR *d = opendir(dir.empty() ? "." : dir.c_str())) {
    const bool root = dir == "/";
    while (const struct dirent *e = readdir(d)) {
      std::string name = e->d_name;
      if (root && (name == "." || name == "..")) continue;
      names.push_back(std::move(name));
    }
    closedir(d);
  }
  // readdir promises no order, and short_names_of numbers names in listing order, so this sort
  // decides which of two similar long names gets the lower number.
  std::sort(names.begin(), names.end(), listed_before);
  return names;
}

bool may_be_generated_short_name(std::string_view name) {
  return name.find('~') != std::string_view::npos && fits_8dot3(name) && name != "." && name != "..";
}

std::string entry_of_short_name(const std::string &dir, const std::string &short_name) {
  // Spares reading and sorting the directory for a name like "README", which has no '~'.
  if (!may_be_generated_short_name(short_name)) return "";
  const std::vector<std::string> names = listed_names(dir);
  const std::vector<std::string> shorts = short_names_of(names);
  // shorts runs parallel to names, index for index. An empty entry marks a name that already fits
  // 8.3, so it must not count as a match.
  for (size_t i = 0; i < names.size(); ++i)
    if (!shorts[i].empty() && names_equal(shorts[i].c_str(), short_name.c_str())) return names[i];
  return "";
}

}  // namespace hwin32
