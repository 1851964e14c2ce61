#include "host/host_config.h"

#include <strings.h>

#include <fstream>

namespace {

std::string trimmed(const std::string &text) {
  const size_t begin = text.find_first_not_of(" \t\r");
  if (begin == std::string::npos) return "";
  const size_t end = text.find_last_not_of(" \t\r");
  return text.substr(begin, end - begin + 1);
}

}  // namespace

std::string host_config_value(const std::string &base_dir, const char *key, const std::string &fallback) {
  std::ifstream in(base_dir + "/HALVERN.INI");
  bool in_section = false;
  for (std::string line; std::getline(in, line);) {
    line = trimmed(line);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line[0] == '[') {
      in_section = !strcasecmp(line.c_str(), "[HOST]");
      continue;
    }
    if (!in_section) continue;
    const size_t separator = line.find_first_of(":=");
    if (separator == std::string::npos) continue;
    if (!strcasecmp(trimmed(line.substr(0, separator)).c_str(), key)) return trimmed(line.substr(separator + 1));
  }
  return fallback;
}
