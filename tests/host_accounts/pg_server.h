// A PostgreSQL server of the test's own: initdb into a temporary directory
// as an unprivileged user (nobody, when the test runs as root), listening
// on a Unix socket in that directory only (no TCP port), every step bounded
// in time, stopped when the object goes away.
#pragma once

#include <string>
#include <vector>

namespace halvern_test {

class PgServer {
 public:
  PgServer();
  ~PgServer();
  PgServer(const PgServer &) = delete;
  PgServer &operator=(const PgServer &) = delete;

  // Why the server could not be made, or "" when it runs.
  const std::string &failure() const { return failure_; }
  // A libpq connection string for the server's database.
  std::string conninfo() const;
  bool start();
  bool stop();
  // Stops every process of the server where it stands (SIGSTOP), so that
  // it accepts nothing and answers nothing, and lets them go on again.
  // freeze answers false when the server's processes could not be found.
  bool freeze();
  void thaw();
  // Runs SQL text; true when it succeeded.
  bool exec(const std::string &sql) const;
  // The first column of the first row of a query, or "" .
  std::string query_value(const std::string &sql) const;

 private:
  bool run_as_owner(const std::string &command) const;
  std::string root_;  // the temporary directory
  std::string data_, socket_dir_, log_;
  std::string bin_;
  std::string failure_;
  bool running_ = false;
  std::vector<int> frozen_;  // the processes freeze stopped
};

}  // namespace halvern_test
