// The connection record of the network library and every operation on it:
// creation and release, the peer address, line and byte input, sending
// plain and formatted text, closing, and outbound connections. The
// transcript (transcript.h) and the transports (transports.h) complete the
// interface; this header includes both.
//
// A tcp_conn is used by one thread at a time: it has no lock of its own.
// Results follow the library's rule: counts (or a socket) for success, 0 for
// a time-out or "nothing", -1 for a failure, unless a routine says otherwise.
#pragma once

#include <cstdint>

#include "win32.h"

// Called while a transport or a connect waits, with the record's poll_data;
// answering -1 ends the wait as a time-out, any other value is ignored.
typedef int32_t (*tcp_poll_callback)(uint32_t poll_data);

// Bits of tcp_conn::flags; other bits are stored unchanged.
constexpr uint32_t free_on_close = 0x1;     // tcp_close also releases the record
constexpr uint32_t buffered_output = 0x2;   // sent text is collected in out_buffer
constexpr uint32_t force_transcript = 0x4;  // transcript whatever the switch says
constexpr uint32_t secure = 0x100;          // a TLS session is established

struct tcp_conn {
  int32_t bytes_in;       // bytes the line and byte readers took from the read entry
  int32_t bytes_out;      // positive results of the send entry in tcp_send/tcp_send_ex
  SOCKET sock;            // 0 until tcp_attach or tcp_connect
  uint32_t timeout_ms;    // limit of one read, one write or one connect wait
  uint32_t flags;
  char transcript_name[128];  // transcript file path; empty until set or generated
  int32_t transcript_on;  // nonzero: transcript lines are written
  int32_t buffer_size;    // size of each of the two buffers
  int32_t in_count;       // received bytes in in_buffer not yet consumed
  char *in_next;          // next unconsumed byte of in_buffer
  char *in_buffer;        // owned, buffer_size bytes
  int32_t out_count;      // bytes waiting in out_buffer
  char *out_buffer;       // owned, buffer_size bytes
  int32_t tls_session;    // the connection's TLS session handle, 0 when none
  tcp_poll_callback poll_callback;  // may be null
  uint32_t poll_data;     // handed to poll_callback
};

// The library's default time-out in seconds: used for a record created or
// given a time-out of 0, and by tcp_connect when timeout_ms is 0.
constexpr uint32_t tcp_default_timeout_s = 30;
// The default size of each buffer of a record.
constexpr int32_t tcp_default_buffer_size = 2048;

// ---- The record --------------------------------------------------------------

// A new record, cleared, with two buffers of buffer_size bytes (0: 2048) and
// timeout_ms (0: 30000); transcript_on is 1 when the transcript switch is on
// or flags hold force_transcript. Null when memory runs out (nothing is
// kept then). The caller releases it with tcp_free or tcp_close.
tcp_conn *tcp_create(uint32_t flags, int32_t buffer_size, uint32_t timeout_ms);

// Wipes and releases the buffers (the input buffer held whatever was
// received, passwords included), releases a TLS session still held (its
// status ignored) and the record. Does not close the socket. 0 for a null
// record, else 1.
int32_t tcp_free(tcp_conn *conn);

// Puts a socket into the record. The previous sock; 0 for a null record.
SOCKET tcp_attach(tcp_conn *conn, SOCKET sock);

// Sets the wait callback (may be null) and its value. 1; 0 for a null record.
int32_t tcp_set_callback(tcp_conn *conn, tcp_poll_callback callback, uint32_t poll_data);

// Sets timeout_ms (0: the default) and returns the previous value; 0 for a
// null record.
uint32_t tcp_set_timeout(tcp_conn *conn, uint32_t timeout_ms);

// The peer's IPv4 address in network byte order, 0 when it cannot be had;
// text (at least 16 bytes, may be null) receives the dotted form.
u_long tcp_peer_address(tcp_conn *conn, char *text);

// ---- Line and byte input -------------------------------------------------------
// Both read through the input buffer, refilled from the read entry of the
// transport table (buffer_size bytes, wanted count 0). The whole line, or
// the whole count, must arrive within timeout_ms of the call: each refill
// waits only for what is left ("26: Line read timeout" when nothing is).

// Reads one line, up to and including its LF, nothing stripped, and stores
// at most size - 2 characters of it (the rest of a longer line is consumed
// and dropped) with a terminating zero; writes ">> line" to the transcript.
// The number of characters stored; 0 when the line could not be completed
// (time-out, peer closed, failure), with the buffer left empty. The whole
// line must arrive within the record's time limit, however it is trickled.
int32_t tcp_read_line(tcp_conn *conn, char *buffer, int32_t size);

// Reads exactly count bytes (cut to size - 1) and terminates them with a
// zero byte. The count stored; 0 when not all of them arrived (buffer left
// empty). Each refill of the input buffer waits at most the record's time
// limit, so bytes that keep arriving are read however long they take. No
// transcript line.
int32_t tcp_read_bytes(tcp_conn *conn, int32_t count, char *buffer, int32_t size);

// ---- Output --------------------------------------------------------------------

// Writes "<< text" to the transcript (also when the send then fails), hands
// the text without its zero to the send entry and adds a positive result to
// bytes_out. The send entry's result (the length; 0 time-out; -1 failure).
int32_t tcp_send(tcp_conn *conn, const char *text);

// As tcp_send; when more_to_come is 0 the output buffer is flushed after
// the send (the flush result is ignored).
int32_t tcp_send_ex(int32_t more_to_come, tcp_conn *conn, const char *text);

// Formats (printf rules; texts longer than 8207 characters are cut) and
// sends with tcp_send. tcp_send's result.
int32_t tcp_printf(tcp_conn *conn, const char *format, ...) __attribute__((format(printf, 2, 3)));

// As tcp_printf, then a flush when more_to_come is 0. tcp_send's result.
int32_t tcp_printf_ex(int32_t more_to_come, tcp_conn *conn, const char *format, ...)
    __attribute__((format(printf, 3, 4)));

// Ends a TLS session, shuts the socket down both ways and closes it,
// retrying a close that fails with 10035/10036 every 250 ms, at most 26
// attempts; with the transcript on, a clean close writes the closing line
// and a line holding only the time stamp. Releases the record when it has
// free_on_close (the record must not be used afterwards); a record that
// stays holds INVALID_SOCKET. 0 when the socket was closed, -1 when
// closing failed (or for a null record).
int32_t tcp_close(tcp_conn *conn);

// ---- Outbound connections and address text ---------------------------------------

// Connects the record to host (a name or a dotted address) at port (host
// byte order): resolves, makes a stream socket (stored in sock), switches it
// to non-blocking mode (unless option_blocking) and waits up to timeout_ms.
// Clears the byte counts and both buffers first. The socket when connected,
// -1 when not (one numbered transcript line; a socket made has been shut
// down and closed, and sock holds INVALID_SOCKET). Never releases the
// record.
int32_t tcp_connect(const char *host, int32_t port, tcp_conn *conn);

struct key_record;  // a server key and its certificate (secure/)

// tcp_connect, then a TLS session in the client role (tls_start with the
// key and flags, host as the server name). The socket when connected and
// secured; -1 when not: after a failed TLS start the connection is closed
// with tcp_close, which releases a free_on_close record.
int32_t tcp_connect_tls(const char *host, int32_t port, tcp_conn *conn, key_record *key, uint32_t tls_flags);

// True when text holds only dots and decimal digits and at least three dots.
int32_t is_dotted_address(const char *text);

// The local host's name in buffer (size bytes), or "[dotted address]" when
// the host has no name or its name is a number; null when not even the
// local address can be found. Returns buffer otherwise.
char *local_host_name(char *buffer, int32_t size);

#include "netlib/transcript.h"
#include "netlib/transports.h"
