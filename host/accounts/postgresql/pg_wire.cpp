/*
 * Drives libpq in non-blocking mode with poll doing the waiting, so that connecting and collecting
 * results both end by the caller's deadline. connect_within hands out connections that are already
 * non-blocking, and await_result needs that: its PQflush could block otherwise. The deadline is a
 * point in time, so one value can cover a connect and the statements after it.
 */
#include "host/accounts/postgresql/pg_wire.h"

#include <poll.h>

#include <string.h>

#include <cerrno>
#include <cstring>

namespace pg_wire {

result_ptr await_result(PGconn *conn, clock_type::time_point deadline) {
  result_ptr last;
  for (;;) {
    // Part of the query may still sit in libpq's buffer. Results are read only once PQflush
    // answers 0; until then poll also waits for room to write.
    const int flushed = PQflush(conn);
    if (flushed < 0) return nullptr;
    while (flushed == 0 && !PQisBusy(conn)) {
      PGresult *r = PQgetResult(conn);
      if (!r) return last;
      last.reset(r);
      if (PQstatus(conn) == CONNECTION_BAD) return nullptr;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock_type::now()).count();
    // Whole milliseconds: 0.9 ms left counts as 0 and ends the wait.
    if (left <= 0) return nullptr;
    pollfd pfd{PQsocket(conn), static_cast<short>(POLLIN | (flushed ? POLLOUT : 0)), 0};
    const int ready = ::poll(&pfd, 1, static_cast<int>(left));
    if (ready < 0 && errno != EINTR) return nullptr;
    if (ready > 0 && !PQconsumeInput(conn)) return nullptr;
  }
}

std::vector<std::string> conninfo_secrets(const std::string &conninfo) {
  std::vector<std::string> secrets;
  PQconninfoOption *options = PQconninfoParse(conninfo.c_str(), nullptr);
  for (PQconninfoOption *o = options; o && o->keyword; ++o)
    if (o->val && *o->val && (std::strcmp(o->keyword, "password") == 0 || std::strcmp(o->keyword, "sslpassword") == 0)) {
      secrets.emplace_back(o->val);
      // Cleared before PQconninfoFree gives the memory back; the copies in the returned vector are
      // the caller's to clear.
      explicit_bzero(o->val, std::strlen(o->val));
    }
  PQconninfoFree(options);
  return secrets;
}

PGconn *connect_within(const std::string &conninfo, clock_type::time_point deadline, std::string *error) {
  const char *keys[] = {"dbname", nullptr};
  const char *values[] = {conninfo.c_str(), nullptr};
  // The 1 lets libpq expand dbname as a whole connection string.
  PGconn *conn = PQconnectStartParams(keys, values, 1);
  if (!conn) return nullptr;
  if (PQstatus(conn) == CONNECTION_BAD || PQsetnonblocking(conn, 1) != 0) {
    if (error) *error = PQerrorMessage(conn);
    PQfinish(conn);
    return nullptr;
  }
  // libpq wants the first wait to be for writing, before any PQconnectPoll.
  PostgresPollingStatusType state = PGRES_POLLING_WRITING;
  for (;;) {
    if (state == PGRES_POLLING_OK) return conn;
    if (state == PGRES_POLLING_FAILED) break;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock_type::now()).count();
    if (left <= 0) break;
    pollfd pfd{PQsocket(conn), static_cast<short>(state == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0};
    if (::poll(&pfd, 1, static_cast<int>(left)) < 0 && errno != EINTR) break;
    state = PQconnectPoll(conn);
  }
  if (error) *error = state == PGRES_POLLING_FAILED ? PQerrorMessage(conn) : "no connection within the time-out";
  PQfinish(conn);
  return nullptr;
}

bool command_ok(const result_ptr &r) {
  return r && (PQresultStatus(r.get()) == PGRES_COMMAND_OK || PQresultStatus(r.get()) == PGRES_TUPLES_OK);
}

}  // namespace pg_wire
