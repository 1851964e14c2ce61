#include "host/accounts/postgresql/pg_throttle_store.h"

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "host/accounts/postgresql/pg_wire.h"

namespace {

using namespace pg_wire;

// Sessions take slots at once by the hundred; a few connections keep up,
// since each statement holds one for well under a millisecond.
constexpr size_t pool_size = 16;
// Rows of keys without a refusal for this long (twice the longest window)
// are deleted, at most once an hour per host.
constexpr long long stale_row_ms = 2LL * 86400 * 1000;
constexpr long long cleanup_interval_ms = 3600LL * 1000;

constexpr const char create_tables[] =
    "CREATE TABLE IF NOT EXISTS halvern_guessing (key text PRIMARY KEY, refusals integer NOT NULL, "
    "next_ms bigint NOT NULL, latest_ms bigint NOT NULL, slot_ms bigint NOT NULL); "
    "CREATE TABLE IF NOT EXISTS halvern_known_logins (pair text PRIMARY KEY, seen timestamptz NOT NULL)";

// The schedule rule of login_throttle_store.h in one statement. $1 key,
// $2 free refusals, $3 first delay, $4 ceiling, $5 window, $6 horizon. In
// the update EXCLUDED.latest_ms is now; a row a whole window old counts
// from nothing. RETURNING gives the slot (-1: beyond the horizon, the row
// unchanged), the count and now.
std::string take_statement() {
  const std::string now = "(extract(epoch FROM now()) * 1000)::bigint";
  auto delay = [](const std::string &n) {
    return "(CASE WHEN " + n + " < $2 THEN 0 ELSE least($4::bigint, $3::bigint << least(" + n +
           " - $2, 40)) END)";
  };
  const std::string expired = "(EXCLUDED.latest_ms - g.latest_ms >= $5)";
  const std::string count = "(CASE WHEN " + expired + " THEN 0 ELSE g.refusals END)";
  const std::string next = "(CASE WHEN " + expired + " THEN 0 ELSE g.next_ms END)";
  const std::string slot = "greatest(EXCLUDED.latest_ms, " + next + ")";
  const std::string taken = "(" + slot + " - EXCLUDED.latest_ms <= $6)";
  return "INSERT INTO halvern_guessing AS g (key, refusals, next_ms, latest_ms, slot_ms) VALUES ($1, 1, " + now +
         " + " + delay("1") + ", " + now + ", " + now + ") ON CONFLICT (key) DO UPDATE SET " +
         "refusals = CASE WHEN " + taken + " THEN " + count + " + 1 ELSE g.refusals END, " +
         "next_ms = CASE WHEN " + taken + " THEN " + slot + " + " + delay(count + " + 1") + " ELSE g.next_ms END, " +
         "latest_ms = CASE WHEN " + taken + " THEN EXCLUDED.latest_ms ELSE g.latest_ms END, " +
         "slot_ms = CASE WHEN " + taken + " THEN " + slot + " ELSE -1 END " +
         "RETURNING slot_ms, refusals, " + now;
}

constexpr const char take_back_statement[] =
    "UPDATE halvern_guessing SET refusals = greatest(refusals - 1, 0) WHERE key = $1";
constexpr const char pair_known_statement[] =
    "SELECT count(*) FROM halvern_known_logins WHERE pair = $1 AND seen > now() - make_interval(secs => $2::int)";
constexpr const char pair_note_statement[] =
    "INSERT INTO halvern_known_logins (pair, seen) VALUES ($1, now()) "
    "ON CONFLICT (pair) DO UPDATE SET seen = EXCLUDED.seen";
constexpr const char cleanup_statement[] =
    "DELETE FROM halvern_guessing WHERE latest_ms < (extract(epoch FROM now()) * 1000)::bigint - $1::bigint";

// What each connection sets first: commits that do not wait for the disk,
// and the server's own limits at this side's time-out.
std::string session_settings() {
  const std::string ms = std::to_string(pg_throttle_timeout_ms);
  return "SET synchronous_commit = off; SET statement_timeout = " + ms + "; SET lock_timeout = " + ms;
}

struct statement {
  const char *name;
  std::string sql;
  int params;
};

class pg_throttle {
 public:
  explicit pg_throttle(std::string conninfo)
      : conninfo_(std::move(conninfo)),
        statements_{{"guess_take", take_statement(), 6},
                    {"guess_back", take_back_statement, 1},
                    {"guess_known", pair_known_statement, 2},
                    {"guess_note", pair_note_statement, 1},
                    {"guess_clean", cleanup_statement, 1}} {}
  ~pg_throttle() {
    for (PGconn *conn : idle_) PQfinish(conn);
  }

  // Runs a prepared statement on a pooled connection within the time-out;
  // null on failure (the connection is then closed).
  result_ptr run(const char *name, int count, const char *const *params) {
    const auto deadline = clock_type::now() + std::chrono::milliseconds(pg_throttle_timeout_ms);
    PGconn *conn = take(deadline);
    if (!conn) return nullptr;
    result_ptr r;
    if (PQsendQueryPrepared(conn, name, count, params, nullptr, nullptr, 0)) r = await_result(conn, deadline);
    const bool usable = r && PQstatus(conn) == CONNECTION_OK && PQtransactionStatus(conn) == PQTRANS_IDLE;
    give_back(usable ? conn : nullptr, conn);
    return command_ok(r) ? std::move(r) : nullptr;
  }

  // Deletes stale rows when an hour has passed since the last time.
  void clean_now_and_then() {
    const long long now = std::chrono::duration_cast<std::chrono::milliseconds>(
                              clock_type::now().time_since_epoch()).count();
    long long last = last_cleanup_.load();
    if (last != 0 && now - last < cleanup_interval_ms) return;
    if (!last_cleanup_.compare_exchange_strong(last, now)) return;
    const std::string age = std::to_string(stale_row_ms);
    const char *params[] = {age.c_str()};
    run("guess_clean", 1, params);
  }

 private:
  PGconn *take(clock_type::time_point deadline) {
    {
      std::unique_lock<std::mutex> guard(lock_);
      if (!freed_.wait_until(guard, deadline, [this] { return !idle_.empty() || open_ < pool_size; })) return nullptr;
      if (!idle_.empty()) {
        PGconn *conn = idle_.back();
        idle_.pop_back();
        return conn;
      }
      ++open_;
    }
    PGconn *conn = connect_within(conninfo_, deadline);
    // Takes of one key wait for each other's commits: a commit that does
    // not wait for the disk keeps them short. The server gives a statement
    // up at the same time-out as this side does, so one it no longer waits
    // for never piles up behind a row's lock. A crash of the server may
    // lose the last moment's counts, which a throttle can afford.
    if (conn && (!PQsendQuery(conn, session_settings().c_str()) || !command_ok(await_result(conn, deadline)))) {
      PQfinish(conn);
      conn = nullptr;
    }
    for (const statement &s : statements_) {
      if (!conn) break;
      if (!PQsendPrepare(conn, s.name, s.sql.c_str(), s.params, nullptr) || !command_ok(await_result(conn, deadline))) {
        PQfinish(conn);
        conn = nullptr;
      }
    }
    if (!conn) give_back(nullptr, nullptr);
    return conn;
  }

  void give_back(PGconn *usable, PGconn *used) {
    if (!usable && used) PQfinish(used);
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (usable)
        idle_.push_back(usable);
      else
        --open_;
    }
    freed_.notify_one();
  }

  const std::string conninfo_;
  const statement statements_[5];
  std::mutex lock_;
  std::condition_variable freed_;
  std::vector<PGconn *> idle_;
  size_t open_ = 0;
  std::atomic<long long> last_cleanup_{0};
};

pg_throttle &of(void *context) { return *static_cast<pg_throttle *>(context); }

int32_t take_slot(void *context, const char *key, const login_throttle_rules *rules, int32_t *wait_ms,
                  int32_t *refusals) {
  of(context).clean_now_and_then();
  const std::string numbers[] = {std::to_string(rules->free_refusals), std::to_string(rules->first_delay_ms),
                                 std::to_string(rules->ceiling_ms), std::to_string(rules->window_ms),
                                 std::to_string(rules->horizon_ms)};
  const char *params[] = {key,
                          numbers[0].c_str(),
                          numbers[1].c_str(),
                          numbers[2].c_str(),
                          numbers[3].c_str(),
                          numbers[4].c_str()};
  result_ptr r = of(context).run("guess_take", 6, params);
  if (!r || PQntuples(r.get()) != 1 || PQnfields(r.get()) != 3) return 0;
  const long long slot = std::atoll(PQgetvalue(r.get(), 0, 0));
  const long long now = std::atoll(PQgetvalue(r.get(), 0, 2));
  *refusals = std::atoi(PQgetvalue(r.get(), 0, 1));
  *wait_ms = slot < 0 ? -1 : static_cast<int32_t>(slot > now ? slot - now : 0);
  return 1;
}

int32_t take_back(void *context, const char *key) {
  const char *params[] = {key};
  return of(context).run("guess_back", 1, params) ? 1 : 0;
}

int32_t pair_known(void *context, const char *pair, int32_t lifetime_s) {
  const std::string lifetime = std::to_string(lifetime_s);
  const char *params[] = {pair, lifetime.c_str()};
  result_ptr r = of(context).run("guess_known", 2, params);
  if (!r || PQntuples(r.get()) != 1) return -1;
  return std::atoi(PQgetvalue(r.get(), 0, 0)) > 0 ? 1 : 0;
}

int32_t pair_note(void *context, const char *pair) {
  const char *params[] = {pair};
  return of(context).run("guess_note", 1, params) ? 1 : 0;
}

}  // namespace

const login_throttle_store *pg_throttle_store_open(const std::string &conninfo) {
  // Sessions may still call into the store while the process exits.
  auto *throttle = new pg_throttle(conninfo);
  return new login_throttle_store{throttle, take_slot, take_back, pair_known, pair_note};
}

void pg_throttle_store_close(const login_throttle_store *store) {
  if (!store) return;
  delete static_cast<pg_throttle *>(store->context);
  delete store;
}

int pg_throttle_store_create_tables(const std::string &conninfo, int timeout_ms, std::string *error) {
  const auto deadline = clock_type::now() + std::chrono::milliseconds(timeout_ms);
  PGconn *conn = connect_within(conninfo, deadline);
  if (!conn) {
    *error = "cannot connect to the database";
    return 0;
  }
  result_ptr r;
  if (PQsendQuery(conn, create_tables)) r = await_result(conn, deadline);
  // A text of two statements answers the last one's result.
  const int ok = command_ok(r);
  if (!ok) *error = std::string("cannot create the guessing tables: ") + PQerrorMessage(conn);
  PQfinish(conn);
  return ok;
}
