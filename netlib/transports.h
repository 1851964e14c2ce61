// The transports: every byte of every connection passes through the
// library-wide transport table, filled once by the first winsock_acquire.
// Each transport waits in select cycles of at most 1 s (100 ms while a
// poll_callback is set), measures the record's timeout_ms over the whole
// operation on the tick count (wrap-safe), lets the callback end the wait
// from the second cycle on, retries the temporary sockets conditions with
// short sleeps, and writes one numbered transcript line when it gives up.
// A secure record's non-blocking transports move the data through its TLS
// session instead. No transport takes a lock.
#pragma once

#include <atomic>
#include <cstdint>

#include "netlib/atomic_entry.h"

struct tcp_conn;

// Read: bytes received into buffer, at least 1; 0 for a time-out or when the
// peer closed before anything arrived; -1 for a failure. With wanted 0 the
// first receive (at most size bytes) ends the read; with wanted above 0
// exactly wanted bytes are collected (buffer must hold them; size is not
// used), and a peer that closes early gives the count received so far.
typedef int32_t (*tcp_read_fn)(tcp_conn *conn, char *buffer, int32_t size, int32_t wanted);
// Write: length when everything was sent; 0 for a time-out; -1 failure.
// Send: length when everything was taken; otherwise the write's result.
typedef int32_t (*tcp_write_fn)(tcp_conn *conn, const char *data, int32_t length);

struct transport_table {
  atomic_entry<tcp_read_fn> read;
  atomic_entry<tcp_write_fn> send;
  atomic_entry<tcp_write_fn> write;
};

// Empty at load; callers use these entries, never the transports by name.
extern transport_table transports;

// The non-blocking pair (the module's): also carries a secure record's TLS
// session. A read first flushes waiting output; nb_write of a length of 0
// or less returns it at once.
int32_t nb_read(tcp_conn *conn, char *buffer, int32_t size, int32_t wanted);
int32_t nb_write(tcp_conn *conn, const char *data, int32_t length);

// The blocking pair (option_blocking): no TLS branch. blocking_write of
// length 0 returns 0 at once.
int32_t blocking_read(tcp_conn *conn, char *buffer, int32_t size, int32_t wanted);
int32_t blocking_write(tcp_conn *conn, const char *data, int32_t length);

// The send entry: passes straight to the write entry unless the record has
// buffered_output; then collects text in out_buffer and writes it a full
// buffer at a time (a call longer than the buffer, meeting an empty buffer,
// goes out at once). The length when everything was taken; otherwise the
// write entry's result (the unwritten text stays waiting).
int32_t buffered_send(tcp_conn *conn, const char *data, int32_t length);

// Writes the bytes waiting in out_buffer through the write entry and empties
// the buffer whatever the result. The write's result; 0 when nothing was
// waiting; -1 for a null record.
int32_t tcp_flush(tcp_conn *conn);
