#include "idle_connections.h"

#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include "server_process.h"
#include "session_client.h"

idle_result measure_idle_connections(int pid, int port, const std::string &greeting, int connections, bool tls) {
  idle_result result;
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  result.before_kib = resident_kib(pid);
  std::vector<idle_tls_connection> open;
  open.reserve(static_cast<size_t>(connections));
  for (int i = 0; i < connections; ++i) {
    idle_tls_connection c;
    if (tls)
      c = open_idle_tls_connection(port, greeting, 5000);
    else
      c.fd = open_idle_connection(port, greeting, 5000);
    if (c.fd < 0) break;
    open.push_back(c);
  }
  result.opened = static_cast<int>(open.size());
  // Let every session settle into its read before measuring.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  result.after_kib = resident_kib(pid);
  for (idle_tls_connection &c : open) {
    if (c.tls)
      close_idle_tls_connection(c);
    else
      ::close(c.fd);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  return result;
}
