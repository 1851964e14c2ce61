/*
 * Runs a private PostgreSQL server for a test by driving initdb and pg_ctl through the shell. The
 * constructor prepares a temporary directory, creates the cluster and starts it; a step that fails
 * leaves its reason in failure_ and ends construction there. The server can then be stopped and
 * started again on the same data and socket directories, so conninfo stays valid throughout. Each
 * SQL call opens and closes a connection of its own, so none is left over from before a restart.
 */
#include "host_accounts/pg_server.h"

#include <glob.h>
#include <libpq-fe.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace halvern_test {
namespace {

// The newest installed server programs, 15 preferred.
std::string server_bin_dir() {
  if (access("/usr/lib/postgresql/15/bin/initdb", X_OK) == 0) return "/usr/lib/postgresql/15/bin";
  glob_t found{};
  std::string dir;
  // glob sorts its matches, so the last one is taken; /usr/lib/postgresql/16/bin/initdb is cut at
  // its last slash to /usr/lib/postgresql/16/bin.
  if (glob("/usr/lib/postgresql/*/bin/initdb", 0, nullptr, &found) == 0 && found.gl_pathc > 0) {
    dir = found.gl_pathv[found.gl_pathc - 1];
    dir.resize(dir.rfind('/'));
  }
  globfree(&found);
  return dir;
}

std::string sh_quoted(const std::string &text) { return "'" + text + "'"; }

// The process and all its descendants, parents before children.
void add_with_descendants(int pid, std::vector<int> *into) {
  // Adding the pid before reading its children gives freeze the parent-first order it needs.
  into->push_back(pid);
  std::ifstream list("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  for (int child; list >> child;) add_with_descendants(child, into);
}

}  // namespace

PgServer::PgServer() {
  bin_ = server_bin_dir();
  if (bin_.empty()) {
    failure_ = "no PostgreSQL server programs under /usr/lib/postgresql";
    return;
  }
  char pattern[] = "/tmp/halvern-pg-XXXXXX";
  // mkdtemp replaces the X's in pattern itself, so it must be a writable array, and root_ is set
  // only once the directory exists.
  if (!mkdtemp(pattern)) {
    failure_ = "mkdtemp failed";
    return;
  }
  root_ = pattern;
  data_ = root_ + "/data";
  socket_dir_ = root_ + "/socket";
  log_ = root_ + "/server.log";
  mkdir(socket_dir_.c_str(), 0700);
  if (geteuid() == 0) {
    // The server refuses to run as root: its files belong to nobody.
    const passwd *nobody = getpwnam("nobody");
    if (!nobody) {
      failure_ = "no user nobody to run the server as";
      return;
    }
    chmod(root_.c_str(), 0755);
    // This has to come before initdb: the shell that creates the data directory and the log inside
    // root_ already runs as nobody.
    if (chown(root_.c_str(), nobody->pw_uid, nobody->pw_gid) != 0 ||
        chown(socket_dir_.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) {
      failure_ = "cannot give the server's directory to nobody";
      return;
    }
  }
  if (!run_as_owner("timeout 120 " + bin_ + "/initdb --no-sync -A trust -U halvern -E UTF8 -D " + sh_quoted(data_) +
                    " >" + sh_quoted(log_) + " 2>&1")) {
    failure_ = "initdb failed (see " + log_ + ")";
    return;
  }
  if (!start()) failure_ = "the server did not start (see " + log_ + ")";
}

PgServer::~PgServer() {
  // Processes halted by SIGSTOP could not act on the shutdown request, so they must continue
  // before stop.
  thaw();
  if (running_) stop();
  // After a failure the directory is kept, because the failure text points to the log in it.
  if (!root_.empty() && failure_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
}

bool PgServer::run_as_owner(const std::string &command) const {
  const std::string prefix =
      geteuid() == 0 ? "setpriv --reuid=nobody --regid=nogroup --clear-groups -- sh -c " : "sh -c ";
  return std::system((prefix + sh_quoted(command)).c_str()) == 0;
}

bool PgServer::start() {
  // No TCP listener at all; the socket lives in the test's directory.
  running_ = run_as_owner("timeout 90 " + bin_ + "/pg_ctl -w -t 60 -D " + data_ + " -l " + log_ +
                          " -o \"-c listen_addresses= -k " + socket_dir_ + " -c max_connections=200\" start >/dev/null");
  return running_;
}

bool PgServer::freeze() {
  std::ifstream pid_file(data_ + "/postmaster.pid");
  int postmaster = 0;
  if (!(pid_file >> postmaster) || postmaster <= 0) return false;
  // The postmaster first, so that it forks no new process meanwhile.
  std::vector<int> all;
  add_with_descendants(postmaster, &all);
  for (int pid : all)
    if (kill(pid, SIGSTOP) == 0) frozen_.push_back(pid);
  return !frozen_.empty();
}

void PgServer::thaw() {
  // Children continue first and the postmaster last, the reverse of freeze. With nothing frozen
  // this does nothing.
  for (auto pid = frozen_.rbegin(); pid != frozen_.rend(); ++pid) kill(*pid, SIGCONT);
  frozen_.clear();
}

bool PgServer::stop() {
  const bool stopped = run_as_owner("timeout 90 " + bin_ + "/pg_ctl -w -t 60 -m fast -D " + data_ + " stop >/dev/null");
  // A failed stop leaves running_ set, so the destructor tries once more.
  if (stopped) running_ = false;
  return stopped;
}

std::string PgServer::conninfo() const { return "host=" + socket_dir_ + " dbname=postgres user=halvern connect_timeout=10"; }

bool PgServer::exec(const std::string &sql) const {
  PGconn *conn = PQconnectdb(conninfo().c_str());
  PGresult *r = PQstatus(conn) == CONNECTION_OK ? PQexec(conn, sql.c_str()) : nullptr;
  const bool ok = r && (PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK);
  PQclear(r);
  // libpq needs PQfinish even when the connection failed, and PQclear accepts the null result of
  // that case.
  PQfinish(conn);
  return ok;
}

std::string PgServer::query_value(const std::string &sql) const {
  PGconn *conn = PQconnectdb(conninfo().c_str());
  PGresult *r = PQstatus(conn) == CONNECTION_OK ? PQexec(conn, sql.c_str()) : nullptr;
  std::string value;
  // The value belongs to the result, so it is copied before PQclear. A failed query, no rows and
  // an SQL NULL all give "".
  if (r && PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0) value = PQgetvalue(r, 0, 0);
  PQclear(r);
  PQfinish(conn);
  return value;
}

}  // namespace halvern_test
