#include "poppass/listener.h"

#include <cstdint>

#include "core/module_state.h"
#include "core/panel_labels.h"
#include "netlib/winsock_binding.h"
#include "poppass/session.h"

namespace {
// A queue of 5 (the old Winsock maximum) drops connection attempts as soon
// as a few dozen clients arrive together, and those clients then wait
// seconds for a retry or fail; the system's own maximum keeps them all.
constexpr int listen_backlog = WS_SOMAXCONN;
constexpr DWORD busy_pause_ms = 300;
constexpr DWORD idle_pause_ms = 100;

// Closes the listening socket and gives up the listener's use of the
// sockets library.
void stop_listening() {
  SOCKET sock = listening_socket.exchange(INVALID_SOCKET);
  if (sock != INVALID_SOCKET) winsock.closesocket(sock);
  winsock_release(0);
}

bool open_listening_socket() {
  SOCKET sock = winsock.socket(WS_AF_INET, WS_SOCK_STREAM, 0);
  if (sock == INVALID_SOCKET) return false;
  listening_socket.store(sock);
  int one = 1;
  if (winsock.setsockopt(sock, WS_SOL_SOCKET, WS_SO_REUSEADDR, reinterpret_cast<const char *>(&one), sizeof one) < 0)
    return false;
  winsock_sockaddr_in address = {};
  address.sin_family = WS_AF_INET;
  address.sin_port = winsock.htons(listening_port);
  address.sin_addr.s_addr = WS_INADDR_ANY;
  if (winsock.bind(sock, reinterpret_cast<const winsock_sockaddr *>(&address), sizeof address) == -1) return false;
  return winsock.listen(sock, listen_backlog) != -1;
}

// 1 readable, 0 time-out, -1 failure; waits at most one second.
int wait_for_connection(SOCKET sock) {
  winsock_fd_set readable;
  winsock_fd_zero(&readable);
  winsock_fd_add(sock, &readable);
  winsock_timeval limit = {1, 0};
  return winsock.select(0, &readable, nullptr, nullptr, &limit);
}

void start_session(SOCKET client) {
  void *argument = reinterpret_cast<void *>(static_cast<uintptr_t>(client));
  // A connection whose thread cannot start is closed at once rather than
  // left open with nobody to serve it.
  if (crt_beginthread(poppass_session, session_stack_size, argument) == static_cast<uintptr_t>(-1))
    winsock.closesocket(client);
}
}  // namespace

int run_listener(void) {
  if (!winsock_setup()) return 0;
  if (!winsock_acquire()) return 0;
  if (!open_listening_socket()) {
    stop_listening();
    return 0;
  }
  for (;;) {
    if (!enabled_flag.load()) {
      stop_listening();
      return 1;
    }
    SOCKET sock = listening_socket.load();
    int ready = wait_for_connection(sock);
    if (ready == -1) {
      if (winsock.WSAGetLastError() == WSAEINPROGRESS) Sleep(busy_pause_ms);
      continue;
    }
    if (ready == 0) {
      Sleep(idle_pause_ms);
      continue;
    }
    winsock_sockaddr_in peer = {};
    int peer_size = sizeof peer;
    SOCKET client = winsock.accept(sock, reinterpret_cast<winsock_sockaddr *>(&peer), &peer_size);
    if (client == INVALID_SOCKET) {
      stop_listening();
      return 0;
    }
    connections_counter.fetch_add(1);
    start_session(client);
    update_panel_counts();
  }
}
