#include "host/accounts/postgresql/pg_backend.h"

#include <libpq-fe.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <mutex>
#include <vector>

#include "host/accounts/account_reason.h"
#include "host/accounts/account_request.h"
#include "host/accounts/hashing/hash_pool.h"
#include "host/accounts/postgresql/pg_wire.h"
#include "host/accounts/secret_wipe.h"

namespace {

using namespace pg_wire;

// The database's words (without their line end) as the reason for a fault.
void database_reason(const char *what, const char *message) {
  std::string text = message ? message : "";
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  account_reason_set(account_refusal::fault, "%s: %s", what, text.empty() ? "no answer in time" : text.c_str());
}

constexpr const char default_lookup[] = "SELECT hash FROM halvern_accounts WHERE name = $1";
constexpr const char default_change[] =
    "UPDATE halvern_accounts SET hash = $2, changed = now() WHERE name = $1 AND hash = $3";
constexpr const char default_set[] =
    "INSERT INTO halvern_accounts (name, hash) VALUES ($1, $2) "
    "ON CONFLICT (name) DO UPDATE SET hash = EXCLUDED.hash, changed = now()";
constexpr const char create_table[] =
    "CREATE TABLE IF NOT EXISTS halvern_accounts ("
    "name text PRIMARY KEY, hash text NOT NULL, changed timestamptz NOT NULL DEFAULT now())";

class pg_backend : public hash_store_backend {
 public:
  pg_backend(std::string conninfo, const pg_statements &statements, int timeout_ms)
      : conninfo_(std::move(conninfo)),
        lookup_sql_(statements.lookup.empty() ? default_lookup : statements.lookup),
        change_sql_(statements.change.empty() ? default_change : statements.change),
        set_sql_(statements.set.empty() ? default_set : statements.set),
        timeout_(timeout_ms),
        slots_(hash_pool_workers() + 1) {}

  ~pg_backend() override {
    for (PGconn *conn : idle_) PQfinish(conn);
    secret_wipe(conninfo_);
  }

  int lookup(const char *name, std::string *stored) override {
    const char *params[] = {name};
    result_ptr r = run("halvern_lookup", 1, params);
    if (!r) return -1;
    if (PQresultStatus(r.get()) != PGRES_TUPLES_OK) {
      database_reason("the database refused the look-up", PQresultErrorMessage(r.get()));
      return -1;
    }
    if (PQntuples(r.get()) < 1 || PQnfields(r.get()) < 1 || PQgetisnull(r.get(), 0, 0)) return 0;
    stored->assign(PQgetvalue(r.get(), 0, 0), static_cast<size_t>(PQgetlength(r.get(), 0, 0)));
    return 1;
  }

 protected:
  // A look-up of the empty name, which no account has: the server answers
  // it through the same pool and prepared statement as a session would.
  // An answer tells whether the statement works; no answer, what run()
  // learned of the server (a pool busy to the time-out leaves what was
  // known).
  int probe() override {
    const char *params[] = {""};
    result_ptr r = run("halvern_lookup", 1, params);
    if (r) return command_ok(r) ? 1 : 0;
    return reachability() < 0 ? 0 : reachability_unchanged;
  }

  int store(const char *name, const std::string *expected, const std::string &replacement) override {
    if (!expected) {
      const char *params[] = {name, replacement.c_str()};
      result_ptr r = run("halvern_set", 2, params);
      if (r && !command_ok(r)) database_reason("the database refused the change", PQresultErrorMessage(r.get()));
      return command_ok(r) ? 1 : 0;
    }
    const char *params[] = {name, replacement.c_str(), expected->c_str()};
    result_ptr r = run("halvern_change", 3, params);
    if (!r) return -1;
    if (!command_ok(r)) {
      database_reason("the database refused the change", PQresultErrorMessage(r.get()));
      return 0;
    }
    // No row changed: the hash is no longer the one checked (or the account
    // is gone); the caller looks it up again.
    return std::strcmp(PQcmdTuples(r.get()), "0") == 0 ? 2 : 1;
  }

 private:
  // Runs a prepared statement on a pooled connection, within the time-out
  // and the current request's deadline, whichever comes first. A
  // connection that failed or ran out of time is closed, never returned to
  // the pool half way through a statement. A pooled
  // connection may have been broken since its last use (the server was
  // restarted): then the statement is tried once more on a new connection.
  // A change tried again cannot apply twice, being a compare-and-set.
  result_ptr run(const char *statement, int count, const char *const *params) {
    const auto deadline =
        std::min(clock_type::now() + std::chrono::milliseconds(timeout_), account_request_current().deadline);
    for (int attempt = 0; attempt < 2; ++attempt) {
      bool reused = false;
      PGconn *conn = take(deadline, attempt == 0, &reused);
      if (!conn) return nullptr;
      result_ptr r;
      if (PQsendQueryPrepared(conn, statement, count, params, nullptr, nullptr, 0)) r = await_result(conn, deadline);
      if (!r) database_reason("the database did not answer", PQerrorMessage(conn));
      const bool usable = r && PQstatus(conn) == CONNECTION_OK && PQtransactionStatus(conn) == PQTRANS_IDLE;
      give_back(usable ? conn : nullptr, conn);
      // An answer, or none on a connection that was had: what the server
      // is now (a pool busy to the time-out says nothing of it).
      reachability_note(r ? 1 : 0);
      if (r || !reused) return r;
    }
    return nullptr;
  }

  // A connection from the pool, or a new one with the statements prepared.
  // With may_reuse false, idle connections are closed rather than used.
  PGconn *take(clock_type::time_point deadline, bool may_reuse, bool *reused) {
    {
      std::unique_lock<std::mutex> guard(lock_);
      if (!freed_.wait_until(guard, deadline, [this] { return !idle_.empty() || open_ < slots_; })) {
        account_reason_set(account_refusal::fault, "every connection to the database was busy until the time-out");
        return nullptr;
      }
      if (!idle_.empty() && may_reuse) {
        PGconn *conn = idle_.back();
        idle_.pop_back();
        *reused = true;
        return conn;
      }
      if (!idle_.empty()) {
        PQfinish(idle_.back());
        idle_.pop_back();
      } else {
        ++open_;
      }
    }
    std::string error;
    PGconn *conn = connect_within(conninfo_, deadline, &error);
    if (!conn) {
      database_reason("cannot connect to the database", error.c_str());
      reachability_note(0);
    }
    if (conn && !(prepare(conn, "halvern_lookup", lookup_sql_, 1, deadline) &&
                  prepare(conn, "halvern_change", change_sql_, 3, deadline) &&
                  prepare(conn, "halvern_set", set_sql_, 2, deadline))) {
      database_reason("the database refused the statements", PQerrorMessage(conn));
      PQfinish(conn);
      conn = nullptr;
    }
    if (!conn) give_back(nullptr, nullptr);
    return conn;
  }

  static bool prepare(PGconn *conn, const char *name, const std::string &sql, int params,
                      clock_type::time_point deadline) {
    return PQsendPrepare(conn, name, sql.c_str(), params, nullptr) && command_ok(await_result(conn, deadline));
  }

  // Returns usable to the pool; a used connection that is not usable is
  // closed and its place freed.
  void give_back(PGconn *usable, PGconn *used) {
    if (!usable && used) PQfinish(used);
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (usable) {
        idle_.push_back(usable);
      } else {
        --open_;
      }
    }
    freed_.notify_one();
  }

  std::string conninfo_;  // may hold a password: wiped when the back end goes
  const std::string lookup_sql_, change_sql_, set_sql_;
  const int timeout_;
  const size_t slots_;  // the workers, and one for the operator's status request
  std::mutex lock_;
  std::condition_variable freed_;
  std::vector<PGconn *> idle_;
  size_t open_ = 0;  // connections in use or idle
};

}  // namespace

std::unique_ptr<account_backend> pg_backend_open(const std::string &conninfo, const pg_statements &statements,
                                                 int timeout_ms) {
  return std::make_unique<pg_backend>(conninfo, statements, timeout_ms);
}

int pg_backend_create_table(const std::string &conninfo, int timeout_ms, std::string *error) {
  const auto deadline = clock_type::now() + std::chrono::milliseconds(timeout_ms);
  PGconn *conn = connect_within(conninfo, deadline);
  if (!conn) {
    *error = "cannot connect to the database";
    return 0;
  }
  result_ptr r;
  if (PQsendQuery(conn, create_table)) r = await_result(conn, deadline);
  const int ok = command_ok(r);
  if (!ok) *error = std::string("cannot create the table: ") + PQerrorMessage(conn);
  PQfinish(conn);
  return ok;
}
