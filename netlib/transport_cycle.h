// The wait cycle shared by the four transports: the time limit over the
// whole operation, the poll callback, and the one-socket select.
#pragma once

#include <cstdint>

#include "netlib/tcp_conn.h"

// The time limit of one transport operation, taken once at its start.
// Elapsed time is the unsigned difference of two tick counts, so the limit
// holds across the wrap of the tick count.
class transport_clock {
 public:
  explicit transport_clock(const tcp_conn *conn);
  // Called at the top of every cycle: from the second call on it asks the
  // record's poll_callback, whose -1 ends the wait. True when the limit is
  // reached.
  bool expired(const tcp_conn *conn);
  // True when the limit is reached; asks no callback.
  bool limit_reached() const { return left() == 0; }
  // What is left of the limit in milliseconds; 0 once it is reached.
  uint32_t left() const;

 private:
  DWORD start_;
  uint32_t limit_;
  bool first_cycle_ = true;
};

enum class select_for { reading, writing, exception };

// select on the record's socket alone, waiting at most wait_ms. The
// select result: above 0 ready, 0 nothing happened, SOCKET_ERROR failed.
int select_socket(const tcp_conn *conn, select_for which, uint32_t wait_ms);

// The select wait of one transport cycle: 100 ms while a poll_callback is
// set (so it is asked often), else 1 s.
inline uint32_t transport_select_wait(const tcp_conn *conn) { return conn->poll_callback ? 100 : 1000; }

// How a read completes: with wanted 0 the first receive ends it; with a
// wanted count the receives are collected until it is reached. A receive of
// 0 bytes (the peer closed) ends the read with what wanted mode collected.
class read_progress {
 public:
  read_progress(char *buffer, int32_t size, int32_t wanted)
      : position_(buffer), remaining_(wanted ? wanted : size), wanted_(wanted) {}
  char *position() const { return position_; }
  int32_t remaining() const { return remaining_; }
  // Takes one receive of count (0 or more) bytes; true when the read is over,
  // with its result in *result.
  bool take(int32_t count, int32_t *result) {
    if (count == 0) {
      *result = wanted_ ? total_ : 0;
      return true;
    }
    if (!wanted_) {
      *result = count;
      return true;
    }
    total_ += count;
    position_ += count;
    remaining_ -= count;
    if (remaining_ > 0) return false;
    *result = total_;
    return true;
  }

 private:
  char *position_;
  int32_t remaining_;
  int32_t wanted_;
  int32_t total_ = 0;
};

// How a write completes: every byte sent, however many sends it takes.
class write_progress {
 public:
  write_progress(const char *data, int32_t length) : position_(data), remaining_(length) {}
  const char *position() const { return position_; }
  int32_t remaining() const { return remaining_; }
  // Takes one send of count bytes; true when nothing remains.
  bool take(int32_t count) {
    position_ += count;
    remaining_ -= count;
    return remaining_ <= 0;
  }

 private:
  const char *position_;
  int32_t remaining_;
};

// After a transport's select (or blocking transfer) failed: when the
// sockets library reports a
// call in progress (10036), sleeps pause_ms and answers true (the caller
// goes on to its next cycle); otherwise writes the line
// "<failure_line> <code> (<text of the code>)" and answers false (the
// transport fails).
bool in_progress_retries(tcp_conn *conn, const char *failure_line, DWORD pause_ms);

// Writes "<failure_line> <code> (<text of the code>)" for the calling
// thread's last sockets error.
void transcript_socket_error(tcp_conn *conn, const char *failure_line);

// Writes "<number>: SSL <what> error <status> (locus, type, code, 'message')"
// with the session's error details.
void report_tls_failure(tcp_conn *conn, int number, const char *what, int32_t status);
