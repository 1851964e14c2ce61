/*
 * Supplies the timing, the single-socket select and the failure reporting for a transport's wait
 * loop. A transport_clock takes the tick count and the record's timeout_ms at construction, and
 * expired and left then measure against that pair. The error helpers fetch the last sockets code
 * or the TLS session's details and hand one formatted line to tcp_transcript. in_progress_retries
 * turns the code into the caller's choice between another cycle and failure.
 */
#include "netlib/transport_cycle.h"

#include "netlib/tls_error_details.h"
#include "netlib/winsock_binding.h"

transport_clock::transport_clock(const tcp_conn *conn) : start_(GetTickCount()), limit_(conn->timeout_ms) {}

bool transport_clock::expired(const tcp_conn *conn) {
  DWORD now = GetTickCount();
  if (!first_cycle_ && conn->poll_callback && conn->poll_callback(conn->poll_data) == -1) return true;
  first_cycle_ = false;
  // Start 0xFFFFFF00 and now 0x00000100 give 0x200, so 512 ms have elapsed.
  return static_cast<uint32_t>(now - start_) >= limit_;
}

uint32_t transport_clock::left() const {
  uint32_t elapsed = GetTickCount() - start_;
  return elapsed < limit_ ? limit_ - elapsed : 0;
}

int select_socket(const tcp_conn *conn, select_for which, uint32_t wait_ms) {
  winsock_fd_set set;
  winsock_fd_zero(&set);
  winsock_fd_add(conn->sock, &set);
  // 1500 ms becomes 1 second and 500000 microseconds.
  winsock_timeval wait{static_cast<int32_t>(wait_ms / 1000), static_cast<int32_t>((wait_ms % 1000) * 1000)};
  return winsock.select(0, which == select_for::reading ? &set : nullptr, which == select_for::writing ? &set : nullptr,
                        which == select_for::exception ? &set : nullptr, &wait);
}

void transcript_socket_error(tcp_conn *conn, const char *failure_line) {
  int32_t code = winsock_last_error();
  tcp_transcript(conn, "%s %d (%s)", failure_line, code, winsock_error_text(code));
}

bool in_progress_retries(tcp_conn *conn, const char *failure_line, DWORD pause_ms) {
  if (winsock_last_error() == WSAEINPROGRESS) {
    Sleep(pause_ms);
    return true;
  }
  transcript_socket_error(conn, failure_line);
  return false;
}

void report_tls_failure(tcp_conn *conn, int number, const char *what, int32_t status) {
  tls_error_detail detail;
  tls_error_details(conn->tls_session, &detail);
  tcp_transcript(conn, "%d: SSL %s error %d (locus %d, type %d, code %d, '%.60s')", number, what, status, detail.locus,
                 detail.type, detail.code, detail.message);
}
