/*
 * Reads /proc/net/netstat as pairs of lines, a row of names and then its values, and steps through
 * both in parallel to find the counter.
 */
#include "listen_overflows.h"

#include <fstream>
#include <sstream>
#include <string>

long listen_overflows() {
  std::ifstream netstat("/proc/net/netstat");
  std::string names, values;
  while (std::getline(netstat, names) && std::getline(netstat, values)) {
    if (names.rfind("TcpExt:", 0) != 0) continue;
    std::istringstream n(names), v(values);
    std::string name, value;
    while (n >> name && v >> value)
      if (name == "ListenOverflows") return std::stol(value);
  }
  return -1;
}
