#include "idle_connections.h"

#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include "server_process.h"
#include "session_client.h"

idle_result measure_idle_connections(int pid, int port, const std::string &greeting, int connections) {
  idle_result result;
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  result.before_kib = resident_kib(pid);
  std::vector<int> open;
  open.reserve(static_cast<size_t>(connections));
  for (int i = 0; i < connections; ++i) {
    const int fd = open_idle_connection(port, greeting, 5000);
    if (fd < 0) break;
    open.push_back(fd);
  }
  result.opened = static_cast<int>(open.size());
  // Let every session settle into its read before measuring.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  result.after_kib = resident_kib(pid);
  for (const int fd : open) ::close(fd);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  return result;
}
