// The libpq calls that every PostgreSQL user of the host shares: connect
// and wait for a result without blocking past a deadline.
#pragma once

#include <libpq-fe.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace pg_wire {

using clock_type = std::chrono::steady_clock;

struct result_deleter {
  void operator()(PGresult *r) const { PQclear(r); }
};
using result_ptr = std::unique_ptr<PGresult, result_deleter>;

// Waits for the result of the query sent on conn, until deadline. The last
// result of the query, or null when the server failed, went away or took
// too long (the connection is then unusable).
result_ptr await_result(PGconn *conn, clock_type::time_point deadline);

// Connects within the time-out, without blocking past it; null on failure,
// with libpq's words for it in *error when error is not null.
PGconn *connect_within(const std::string &conninfo, clock_type::time_point deadline, std::string *error = nullptr);

// The secrets a connection string holds (the values of password and
// sslpassword), for clearing their copies; none when it does not parse.
std::vector<std::string> conninfo_secrets(const std::string &conninfo);

// True when r is a successful command or query result.
bool command_ok(const result_ptr &r);

}  // namespace pg_wire
