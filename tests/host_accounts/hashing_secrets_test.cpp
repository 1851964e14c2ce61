// The hashing processes hold no copy of the back end's secrets: a host
// serving a postgresql: back end whose connection string carries a
// password, read from its configuration, is searched (all of the memory
// of its hashing process and of the spawner of its replacements, read as
// root) for that password. Port 106 in a private network namespace, a real
// PostgreSQL server of the test's own.
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/accounts/secret_wipe.h"
#include "host_accounts/ldap_server.h"
#include "host_accounts/pg_server.h"
#include "host_accounts/pop_session.h"
#include "support/host_process.h"
#include "support/temp_dir.h"

namespace {

using halvern_test::children_named;
using halvern_test::HostProcess;
using halvern_test::PgServer;
using halvern_test::pop_log_in;
using halvern_test::run_host_command;
using halvern_test::LdapServer;
using halvern_test::TempDir;
using halvern_test::write_file;

// How many times marker is in the readable memory of process pid (as the
// hashing processes clear it: regions up to secret_scrub_largest_region);
// -1 when its memory could not be read at all.
int copies_in_memory(int pid, const std::string &marker) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  int copies = 0;
  bool read_any = false;
  constexpr size_t chunk = 1 << 20;
  std::vector<char> buffer(chunk + marker.size());
  for (std::string line; std::getline(maps, line);) {
    std::istringstream fields(line);
    std::string range, permissions;
    fields >> range >> permissions;
    if (permissions.empty() || permissions[0] != 'r') continue;
    const unsigned long start = std::stoul(range.substr(0, range.find('-')), nullptr, 16);
    const unsigned long end = std::stoul(range.substr(range.find('-') + 1), nullptr, 16);
    if (end - start > secret_scrub_largest_region) continue;
    // Chunks that overlap by less than the marker: each copy is counted
    // once, in the chunk where it starts.
    for (unsigned long at = start; at < end; at += chunk) {
      const size_t size = std::min<unsigned long>(chunk + marker.size() - 1, end - at);
      iovec local{buffer.data(), size};
      iovec remote{reinterpret_cast<void *>(at), size};
      const ssize_t got = process_vm_readv(pid, &local, 1, &remote, 1, 0);
      if (got <= 0) break;  // [vvar] and the like
      read_any = true;
      const std::string_view part(buffer.data(), static_cast<size_t>(got));
      for (size_t hit = part.find(marker); hit != std::string_view::npos && hit < chunk; hit = part.find(marker, hit + 1))
        ++copies;
    }
  }
  return read_any ? copies : -1;
}

// The host holds marker (which shows that the search would find it), its
// one hashing process and the spawner do not.
void expect_only_the_host_holds(HostProcess &host, const std::string &marker) {
  EXPECT_GT(copies_in_memory(host.pid(), marker), 0) << "the search finds the host's own copies";
  const std::vector<int> hashing = children_named(host.pid(), "halvern-hash");
  ASSERT_EQ(hashing.size(), 1u);
  EXPECT_EQ(copies_in_memory(hashing[0], marker), 0) << "the hashing process";
  const std::vector<int> spawners = children_named(host.pid(), "halvern-spawner");
  ASSERT_EQ(spawners.size(), 1u);
  EXPECT_EQ(copies_in_memory(spawners[0], marker), 0) << "the spawner";
}

// The connection string comes from the configuration, or from the command
// line (which every process forked from the host starts with).
TEST(HashingSecrets, TheHashingProcessesHoldNoCopyOfTheConnectionStringsPassword) {
  if (geteuid() != 0) GTEST_SKIP() << "reading another process's memory needs root";
  PgServer server;
  ASSERT_EQ(server.failure(), "");
  // The server trusts its socket's users: the password is carried, not used.
  const std::string marker = "Marker-Secret-5183";
  const std::string backend_name = "postgresql:" + server.conninfo() + " password=" + marker;
  for (const bool on_command_line : {false, true}) {
    SCOPED_TRACE(on_command_line ? "--accounts" : "HALVERN.INI");
    TempDir base;
    const std::string accounts_line = on_command_line ? "" : "ACCOUNTS: " + backend_name + "\n";
    ASSERT_TRUE(write_file(base.file("HALVERN.INI"), "[HALVERNW]\n[HOST]\n" + accounts_line));
    std::vector<std::string> arguments = {"--base-dir", base.path()};
    if (on_command_line) arguments.insert(arguments.end(), {"--accounts", backend_name});
    if (!on_command_line) {
      std::vector<std::string> init = {"accounts-init"};
      init.insert(init.end(), arguments.begin(), arguments.end());
      ASSERT_EQ(run_host_command(init), 0);
    }
    std::vector<std::string> passwd = {"passwd"};
    passwd.insert(passwd.end(), arguments.begin(), arguments.end());
    passwd.push_back(on_command_line ? "emil" : "dora");
    ASSERT_EQ(run_host_command(passwd, "a-password-1\n"), 0);
    std::vector<std::string> extra = {"--host-name", "test"};
    if (on_command_line) extra.insert(extra.end(), {"--accounts", backend_name});
    HostProcess host(base.path(), extra);
    ASSERT_TRUE(host.started()) << host.stderr_text();
    // A login that went through the hashing process: it is up and has worked.
    const std::string user = on_command_line ? "emil" : "dora";
    ASSERT_EQ(pop_log_in(user, "a-password-1", "127.0.0.1").login_reply, "200 OK, '" + user + "' logged in.\r\n");
    expect_only_the_host_holds(host, marker);
  }
}

// The ldap: back end's searching identity: its password, in a file only
// root may read, is read by root before the host becomes its service user
// and the hashing processes split off; it stays with the host.
TEST(HashingSecrets, TheHashingProcessesHoldNoCopyOfTheDirectorysBindPassword) {
  if (geteuid() != 0) GTEST_SKIP() << "reading another process's memory needs root";
  const passwd *nobody = getpwnam("nobody");
  if (!nobody) GTEST_SKIP() << "no user nobody to serve as";
  LdapServer server({{"bob", "Bob-password-1", ""}});
  ASSERT_EQ(server.failure(), "");
  // The service user reaches the directory's socket, nothing else of it.
  ASSERT_EQ(chmod(server.dir().c_str(), 0711), 0);
  ASSERT_EQ(chmod((server.dir() + "/ldapi").c_str(), 0666), 0);
  TempDir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 0711), 0);
  const std::string base = dir.file("base");
  ASSERT_EQ(mkdir(base.c_str(), 0700), 0);
  ASSERT_EQ(chown(base.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  ASSERT_TRUE(write_file(dir.file("bind.pw"), LdapServer::admin_password() + "\n"));
  ASSERT_EQ(chmod(dir.file("bind.pw").c_str(), 0600), 0);
  // Root's own configuration: the only place the password file may be named.
  ASSERT_TRUE(write_file(dir.file("HALVERN.INI"),
                         "[HALVERNW]\n[HOST]\nACCOUNTS: ldap:" + server.uri() + "\nLDAP_SEARCH_BASE: " +
                             LdapServer::people() + "\nLDAP_BIND_DN: " + LdapServer::admin_dn() +
                             "\nLDAP_BIND_PASSWORD_FILE: " + dir.file("bind.pw") + "\n"));
  ASSERT_EQ(chmod(dir.file("HALVERN.INI").c_str(), 0644), 0);
  HostProcess host(base, {"--config", dir.file("HALVERN.INI"), "--user", "nobody", "--host-name", "test"});
  ASSERT_TRUE(host.started()) << host.stderr_text();
  ASSERT_EQ(pop_log_in("bob", "Bob-password-1", "127.0.0.1").login_reply, "200 OK, 'bob' logged in.\r\n");
  expect_only_the_host_holds(host, LdapServer::admin_password());
}

}  // namespace
