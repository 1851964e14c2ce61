/*
 * Reads the one line of a process's stat file under /proc and turns its two tick counts into
 * milliseconds.
 */
#include "support/process_cpu.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace halvern_test {

long process_cpu_ms(int pid) {
  FILE *stat = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
  if (!stat) return -1;
  char line[1024] = "";
  bool read = std::fgets(line, sizeof line, stat) != nullptr;
  std::fclose(stat);
  // The name may itself hold spaces or a ')', so fields are counted from the last ')'.
  const char *after_name = read ? std::strrchr(line, ')') : nullptr;
  unsigned long user = 0, system = 0;
  // After the name: state, then 10 numbers, then utime and stime (fields 14, 15).
  if (!after_name || std::sscanf(after_name + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &user,
                                 &system) != 2)
    return -1;
  // At 100 ticks a second, for example, 25 + 5 ticks give 300 ms.
  return static_cast<long>((user + system) * 1000 / static_cast<unsigned long>(sysconf(_SC_CLK_TCK)));
}

}  // namespace halvern_test
