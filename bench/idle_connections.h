// Resident memory a server spends per open, idle connection.
#pragma once

#include <string>

struct idle_result {
  int opened = 0;
  long before_kib = -1;
  long after_kib = -1;
  double kib_per_connection() const {
    return opened > 0 && before_kib >= 0 && after_kib >= 0 ? static_cast<double>(after_kib - before_kib) / opened : -1;
  }
};

// Opens up to `connections` connections to the server (pid) on port, each
// having received its greeting, measures the server's resident memory, then
// closes them all. With tls, every connection is inside TLS (a full
// handshake before the greeting).
idle_result measure_idle_connections(int pid, int port, const std::string &greeting, int connections,
                                     bool tls = false);
