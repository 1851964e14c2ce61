// An outbound connection secured as a TLS client.
#include "netlib/tcp_conn.h"
#include "secure/tls_session.h"

int32_t tcp_connect_tls(const char *host, int32_t port, tcp_conn *conn, key_record *key, uint32_t tls_flags) {
  int32_t sock = tcp_connect(host, port, conn);
  if (sock == -1) return -1;
  if (tls_start(conn, key, host, tls_flags) == 1) return sock;
  tcp_close(conn);
  return -1;
}
