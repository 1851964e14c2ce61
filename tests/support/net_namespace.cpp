/*
 * Both functions change namespace on a short-lived thread, since unshare and setns move only the
 * calling thread and the test's own stays where it was.
 */
#include "support/net_namespace.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

namespace halvern_test {

int new_network_namespace() {
  int fd = -1;
  std::thread([&] {
    if (unshare(CLONE_NEWNET) != 0) return;
    if (std::system("ip link set lo up") != 0) return;
    // The open descriptor keeps the namespace alive after its thread has ended.
    fd = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
  }).join();
  return fd;
}

void in_namespace(int ns, const std::function<void()> &body) {
  std::thread([&] {
    if (setns(ns, CLONE_NEWNET) == 0) body();
  }).join();
}

}  // namespace halvern_test
