#include "poppass/listener.h"

#include <cstdint>

#include "core/module_state.h"
#include "core/panel_labels.h"
#include "netlib/tcp_conn.h"
#include "netlib/winsock_binding.h"
#include "poppass/connection_refusal.h"
#include "poppass/service_events.h"
#include "poppass/session.h"
#include "poppass/session_slots.h"
#include "poppass/session_threads.h"
#include "poppass/tls_service.h"
#include "textfile/host_events.h"

namespace {
// A queue of 5 (the old Winsock maximum) drops connection attempts as soon
// as a few dozen clients arrive together, and those clients then wait
// seconds for a retry or fail; the system's own maximum keeps them all.
constexpr int listen_backlog = WS_SOMAXCONN;
constexpr DWORD busy_pause_ms = 300;
// The pause after a failed wait for connections doubles from the first to
// the longest while the failure lasts: a lasting one (the socket gone bad
// under the listener) costs the process nothing, a passing one little time.
constexpr DWORD select_first_pause_ms = 50;
constexpr DWORD select_longest_pause_ms = 2000;
// After a passing accept failure (no descriptors, no memory, a client gone
// before it was taken): long enough for sessions to end and give back
// what they hold, short enough that waiting clients hardly notice.
constexpr DWORD accept_pause_ms = 100;
// Failures less than this apart belong to one burst, reported once.
constexpr DWORD burst_gap_ms = 10 * 1000;

// A TLS handshake runs the library's key operations on the session's own
// stack, which needs more room than a plain session; pages never touched
// cost no memory.
constexpr unsigned int tls_session_stack_size = 256 * 1024;

struct listener_run {
  SOCKET sock = INVALID_SOCKET;
  SOCKET tls_sock = INVALID_SOCKET;  // the TLS port's socket while it listens
  uint16_t tls_port = 0;
  tcp_conn *record = nullptr;  // carries the listener's transcript lines
  bool in_burst = false;
  DWORD last_failure = 0;
  DWORD select_pause = 0;  // the next pause after a failed wait; 0: the wait works
};

// Closes the listening socket and gives up the listener's use of the
// sockets library.
void stop_listening(listener_run &run) {
  service_listening.store(0);
  SOCKET sock = listening_socket.exchange(INVALID_SOCKET);
  if (sock != INVALID_SOCKET) winsock.closesocket(sock);
  if (run.tls_sock != INVALID_SOCKET) winsock.closesocket(run.tls_sock);
  run.tls_sock = INVALID_SOCKET;
  tcp_free(run.record);
  run.record = nullptr;
  winsock_release(0);
}

// Null when sock listens on port; otherwise the name of the step that
// failed.
const char *bind_and_listen(SOCKET sock, uint16_t port) {
  int one = 1;
  if (winsock.setsockopt(sock, WS_SOL_SOCKET, WS_SO_REUSEADDR, reinterpret_cast<const char *>(&one), sizeof one) < 0)
    return "setsockopt";
  winsock_sockaddr_in address = {};
  address.sin_family = WS_AF_INET;
  address.sin_port = winsock.htons(port);
  address.sin_addr.s_addr = WS_INADDR_ANY;
  if (winsock.bind(sock, reinterpret_cast<const winsock_sockaddr *>(&address), sizeof address) == -1) return "bind";
  if (winsock.listen(sock, listen_backlog) == -1) return "listen";
  return nullptr;
}

// Null when listening works; otherwise the name of the step that failed.
const char *open_listening_socket(listener_run &run) {
  SOCKET sock = winsock.socket(WS_AF_INET, WS_SOCK_STREAM, 0);
  if (sock == INVALID_SOCKET) return "socket";
  listening_socket.store(sock);
  run.sock = sock;
  tcp_attach(run.record, sock);
  return bind_and_listen(sock, listening_port);
}

// The TLS port's failures never touch the plain port: it is reported and
// stays closed until the service is enabled again.
void report_tls_stop(listener_run &run, const char *step, int32_t code) {
  log_eventf(service_event_code_1, service_event_code_2,
             "HalvernW: Not listening on TLS port %u: %s failed, error %d (%s); port %u goes on",
             static_cast<unsigned>(run.tls_port), step, code, winsock_error_text(code),
             static_cast<unsigned>(listening_port));
  if (run.tls_sock != INVALID_SOCKET) winsock.closesocket(run.tls_sock);
  run.tls_sock = INVALID_SOCKET;
}

// Opens the TLS port when one is configured.
void open_tls_socket(listener_run &run) {
  run.tls_port = tls_service_port();
  if (run.tls_port == 0) return;
  run.tls_sock = winsock.socket(WS_AF_INET, WS_SOCK_STREAM, 0);
  if (run.tls_sock == INVALID_SOCKET) {
    report_tls_stop(run, "socket", winsock_last_error());
    return;
  }
  if (const char *failed = bind_and_listen(run.tls_sock, run.tls_port))
    report_tls_stop(run, failed, winsock_last_error());
}

// The listener stops only on failures that do not pass by themselves; the
// host's next enable request starts it again.
void report_stop(const char *step, int32_t code) {
  if (code == 0) {
    log_eventf(service_event_code_1, service_event_code_2,
               "HalvernW: Not listening on port %u: %s failed; enable the service to try again",
               static_cast<unsigned>(listening_port), step);
    return;
  }
  log_eventf(service_event_code_1, service_event_code_2,
             "HalvernW: Not listening on port %u: %s failed, error %d (%s); enable the service to try again",
             static_cast<unsigned>(listening_port), step, code, winsock_error_text(code));
}

// The number of readable sockets (their bits in readable), 0 after a
// second without a connection, -1 for a failure.
int wait_for_connection(const listener_run &run, winsock_fd_set *readable) {
  winsock_fd_zero(readable);
  winsock_fd_add(run.sock, readable);
  if (run.tls_sock != INVALID_SOCKET) winsock_fd_add(run.tls_sock, readable);
  winsock_timeval limit = {1, 0};
  return winsock.select(0, readable, nullptr, nullptr, &limit);
}

// Failures of accept that pass by themselves: the process or the system is
// out of descriptors or memory for a while, or the client gave up (or its
// network failed) between the wait and the accept. The library's error
// texts do not cover every code, so the listener names them itself.
struct passing_failure {
  int32_t code;
  const char *text;
};
constexpr passing_failure passing_failures[] = {
    {WSAEMFILE, "too many open files"},
    {WSAENOBUFS, "no buffer space or memory"},
    {WSAECONNABORTED, "connection aborted"},
    {WSAECONNRESET, "connection reset"},
    {WSAEINTR, "interrupted call"},
    {WSAEWOULDBLOCK, "no connection waiting"},
    {WSAEINPROGRESS, "call in progress"},
    {WSAENETDOWN, "network down"},
    {WSAENETUNREACH, "network unreachable"},
    {WSAEHOSTDOWN, "host down"},
    {WSAEHOSTUNREACH, "host unreachable"},
};

const passing_failure *find_passing_failure(int32_t code) {
  for (const passing_failure &f : passing_failures)
    if (f.code == code) return &f;
  return nullptr;
}

// Writes the failure to the transcript and the host's event log once per
// burst, then pauses.
void pass_accept_failure(listener_run &run, const passing_failure &failure) {
  DWORD now = GetTickCount();
  bool new_burst = !run.in_burst || now - run.last_failure >= burst_gap_ms;
  run.in_burst = true;
  run.last_failure = now;
  if (new_burst) {
    tcp_transcript(run.record, "25: Accept error %d (%s), still listening", failure.code, failure.text);
    log_eventf(service_event_code_1, service_event_code_2,
               "HalvernW: Accept failed, error %d (%s); pausing, still listening", failure.code, failure.text);
  }
  Sleep(accept_pause_ms);
}

// A failed wait for connections: reported to the transcript and the host's
// event log once while it lasts, then waited out with a growing pause. A
// blocking call in progress passes by itself and is only waited out.
void pass_select_failure(listener_run &run, int32_t code) {
  if (code == WSAEINPROGRESS) {
    Sleep(busy_pause_ms);
    return;
  }
  if (run.select_pause == 0) {
    tcp_transcript(run.record, "25: Select error %d (%s), still listening", code, winsock_error_text(code));
    log_eventf(service_event_code_1, service_event_code_2,
               "HalvernW: Waiting for connections failed, error %d (%s); pausing, still listening", code,
               winsock_error_text(code));
    run.select_pause = select_first_pause_ms;
  }
  Sleep(run.select_pause);
  run.select_pause = run.select_pause * 2 < select_longest_pause_ms ? run.select_pause * 2 : select_longest_pause_ms;
}

void start_session(SOCKET client, uint32_t address, bool over_tls) {
  slot_answer admitted = session_slot_take(client, address);
  if (admitted != slot_answer::admitted) {
    refuse_connection(client, address, admitted);
    return;
  }
  void *argument = reinterpret_cast<void *>(static_cast<uintptr_t>(client));
  // A connection whose thread cannot start is closed at once rather than
  // left open with nobody to serve it.
  bool started = over_tls ? session_thread_run(poppass_tls_session, tls_session_stack_size, argument) != 0
                          : session_thread_run(poppass_session, session_stack_size, argument) != 0;
  if (!started) {
    session_slot_release(client);
    winsock.closesocket(client);
  }
}
// One connection from sock, or a passing failure: answers the failure's
// code when accept failed in a way that does not pass by itself, else 0.
int32_t accept_from(listener_run &run, SOCKET sock, bool over_tls) {
  winsock_sockaddr_in peer = {};
  int peer_size = sizeof peer;
  SOCKET client = winsock.accept(sock, reinterpret_cast<winsock_sockaddr *>(&peer), &peer_size);
  if (client == INVALID_SOCKET) {
    int32_t code = winsock_last_error();
    if (const passing_failure *failure = find_passing_failure(code)) {
      pass_accept_failure(run, *failure);
      return 0;
    }
    return code ? code : WSAEINVAL;
  }
  connections_counter.fetch_add(1);
  start_session(client, peer.sin_addr.s_addr, over_tls);
  update_panel_counts();
  return 0;
}

// False when the listener stops.
bool accept_plain(listener_run &run) {
  int32_t code = accept_from(run, run.sock, false);
  if (code == 0) return true;
  report_stop("accept", code);
  stop_listening(run);
  return false;
}

void accept_tls(listener_run &run) {
  if (int32_t code = accept_from(run, run.tls_sock, true)) report_tls_stop(run, "accept", code);
}
}  // namespace

int run_listener(void) {
  listener_run run;
  if (!winsock_setup()) {
    report_stop("locating the sockets library", 0);
    return 0;
  }
  if (!winsock_acquire()) {
    report_stop("loading the sockets library", 0);
    return 0;
  }
  // A small record: it only names the listening socket in transcript lines.
  run.record = tcp_create(0, 16, 0);
  if (const char *failed = open_listening_socket(run)) {
    report_stop(failed, winsock_last_error());
    stop_listening(run);
    return 0;
  }
  open_tls_socket(run);
  service_listening.store(1);
  for (;;) {
    if (!enabled_flag.load() || service_stopping.load()) {
      stop_listening(run);
      return 1;
    }
    winsock_fd_set readable;
    int ready = wait_for_connection(run, &readable);
    if (ready == -1) {
      pass_select_failure(run, winsock.WSAGetLastError());
      continue;
    }
    run.select_pause = 0;
    // A second without a connection: the loop's head looks at the flags.
    if (ready == 0) continue;
    if (run.tls_sock != INVALID_SOCKET && winsock_fd_isset(run.tls_sock, &readable)) accept_tls(run);
    if (winsock_fd_isset(run.sock, &readable) && !accept_plain(run)) return 0;
  }
}
