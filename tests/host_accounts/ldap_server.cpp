/*
 * Builds a throwaway directory server in a temporary directory and drives it with the OpenLDAP
 * command line tools. The constructor writes the configuration and the entries as LDIF, loads both
 * with slapadd while no server runs, and then forks slapd on a socket in that directory. A step
 * that fails leaves its reason in failure_, which a test has to check before using the object.
 * Later binds and changes go through shell commands, so paths, names and passwords pass through
 * sh_quoted. The start, stop, freeze and thaw steps share pid_, which is positive only while there
 * is a child to signal.
 */
#include "host_accounts/ldap_server.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace halvern_test {
namespace {

// Inside single quotes the shell expands nothing, so only the quote itself needs care: it closes
// the string, adds an escaped quote and opens it again. For example, it's becomes 'it'\''s'.
std::string sh_quoted(const std::string &text) {
  std::string out = "'";
  for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The uid escaped as an RFC 4514 value (the few characters the test's names use).
std::string dn_value(const std::string &uid) {
  std::string out;
  for (const char c : uid) {
    if (std::string_view(",+\"\\<>;=#").find(c) != std::string_view::npos) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "\\%02x", static_cast<unsigned char>(c));
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}

// The directory's hash of password, as slappasswd makes it.
std::string ssha_of(const std::string &password) {
  FILE *p = popen(("timeout 20 slappasswd -h '{SSHA}' -s " + sh_quoted(password)).c_str(), "r");
  if (!p) return "";
  char line[256] = {};
  // Without output the result is an empty string, which data_ldif recognises by the absent {SSHA}
  // prefix.
  const bool read = std::fgets(line, sizeof line, p) != nullptr;
  pclose(p);
  std::string hash = read ? line : "";
  while (!hash.empty() && (hash.back() == '\n' || hash.back() == '\r')) hash.pop_back();
  return hash;
}

bool write_text(const std::string &path, const std::string &text) {
  std::ofstream out(path);
  out << text;
  return static_cast<bool>(out);
}

std::string uri_escaped(const std::string &path) {
  std::string out;
  for (const char c : path) out += c == '/' ? std::string("%2F") : std::string(1, c);
  return "ldapi://" + out;
}

// slapadd takes the entries in order: the modules must be loaded before the mdb database and the
// ppolicy overlay that need them, and each parent must precede its children. A blank line ends an
// entry.
std::string config_ldif(const std::string &root) {
  std::string ldif =
      "dn: cn=config\nobjectClass: olcGlobal\ncn: config\nolcPidFile: " + root + "/slapd.pid\n\n"
      "dn: cn=module{0},cn=config\nobjectClass: olcModuleList\ncn: module{0}\n"
      "olcModulePath: /usr/lib/ldap\nolcModuleLoad: back_mdb\nolcModuleLoad: ppolicy\n\n"
      "dn: cn=schema,cn=config\nobjectClass: olcSchemaConfig\ncn: schema\n\n";
  // The order matters, as later schemas build on definitions from earlier ones.
  for (const char *schema : {"core", "cosine", "inetorgperson", "nis"})
    ldif += "include: file://" + root + "/" + schema + ".ldif\n\n";
  // The first matching access rule decides, so the one for userPassword must stay ahead of the
  // general read rule, or hashes would be readable by anyone. The root DN is not bound by these
  // rules.
  ldif +=
      "dn: olcDatabase={-1}frontend,cn=config\nobjectClass: olcDatabaseConfig\nobjectClass: olcFrontendConfig\n"
      "olcDatabase: {-1}frontend\n\n"
      "dn: olcDatabase={0}config,cn=config\nobjectClass: olcDatabaseConfig\nolcDatabase: {0}config\n"
      "olcAccess: {0}to * by * none\n\n"
      "dn: olcDatabase={1}mdb,cn=config\nobjectClass: olcDatabaseConfig\nobjectClass: olcMdbConfig\n"
      "olcDatabase: {1}mdb\nolcSuffix: dc=example,dc=org\nolcDbDirectory: " + root + "/db\n"
      "olcDbNoSync: TRUE\nolcDbMaxSize: 67108864\n"
      "olcRootDN: " + LdapServer::admin_dn() + "\nolcRootPW: " + LdapServer::admin_password() + "\n"
      "olcAccess: {0}to attrs=userPassword by self write by anonymous auth by * none\n"
      "olcAccess: {1}to * by * read\n\n"
      "dn: olcOverlay={0}ppolicy,olcDatabase={1}mdb,cn=config\nobjectClass: olcOverlayConfig\n"
      "objectClass: olcPPolicyConfig\nolcOverlay: {0}ppolicy\n"
      "olcPPolicyDefault: cn=default,ou=policies,dc=example,dc=org\nolcPPolicyUseLockout: TRUE\n";
  return ldif;
}

// Parents come before children here too. With pwdMaxFailure 0 wrong passwords do not lock an
// entry, so a test gets a locked one through lock().
std::string data_ldif(const std::vector<ldap_user> &users, std::string *failure) {
  std::string ldif =
      "dn: dc=example,dc=org\nobjectClass: dcObject\nobjectClass: organization\ndc: example\no: Example\n\n"
      "dn: ou=people,dc=example,dc=org\nobjectClass: organizationalUnit\nou: people\n\n"
      "dn: ou=policies,dc=example,dc=org\nobjectClass: organizationalUnit\nou: policies\n\n"
      "dn: cn=default,ou=policies,dc=example,dc=org\nobjectClass: applicationProcess\nobjectClass: pwdPolicy\n"
      "cn: default\npwdAttribute: userPassword\npwdMinLength: 8\npwdCheckQuality: 2\npwdLockout: TRUE\n"
      "pwdMaxFailure: 0\n\n";
  for (const ldap_user &user : users) {
    const std::string hash = ssha_of(user.password);
    if (hash.rfind("{SSHA}", 0) != 0) {
      *failure = "slappasswd made no hash";
      return "";
    }
    // The DN carries the escaped uid and the attribute the raw one: for "a,b" they are uid=a\2cb
    // and uid: a,b.
    ldif += "dn: " + LdapServer::dn_of(user.uid) + "\nobjectClass: inetOrgPerson\nuid: " + user.uid +
            "\ncn: " + user.uid + "\nsn: test\nuserPassword: " + hash + "\n";
    if (!user.mail.empty()) ldif += "mail: " + user.mail + "\n";
    ldif += "\n";
  }
  return ldif;
}

}  // namespace

std::string LdapServer::dn_of(const std::string &uid) { return "uid=" + dn_value(uid) + "," + people(); }

LdapServer::LdapServer(const std::vector<ldap_user> &users) {
  // A writable array, because mkdtemp replaces the X characters in place.
  char pattern[] = "/tmp/halvern-ldap-XXXXXX";
  if (!mkdtemp(pattern)) {
    failure_ = "mkdtemp failed";
    return;
  }
  root_ = pattern;
  uri_ = uri_escaped(root_ + "/ldapi");
  std::error_code error;
  std::filesystem::create_directory(root_ + "/conf", error);
  std::filesystem::create_directory(root_ + "/db", error);
  // Private copies of the schema definitions the package ships.
  for (const char *schema : {"core", "cosine", "inetorgperson", "nis"})
    std::filesystem::copy_file(std::string("/etc/ldap/schema/") + schema + ".ldif",
                               root_ + "/" + schema + ".ldif", error);
  const std::string data = data_ldif(users, &failure_);
  if (!failure_.empty()) return;
  if (!write_text(root_ + "/config.ldif", config_ldif(root_)) || !write_text(root_ + "/data.ldif", data)) {
    failure_ = "cannot write the LDIF files";
    return;
  }
  const std::string quiet = " >>" + sh_quoted(root_ + "/slapadd.log") + " 2>&1";
  // The configuration must be loaded first: the second run reads it from conf to find database 1
  // and its directory.
  if (std::system(("timeout 60 slapadd -n0 -F " + sh_quoted(root_ + "/conf") + " -l " +
                   sh_quoted(root_ + "/config.ldif") + quiet).c_str()) != 0 ||
      std::system(("timeout 60 slapadd -q -n1 -F " + sh_quoted(root_ + "/conf") + " -l " +
                   sh_quoted(root_ + "/data.ldif") + quiet).c_str()) != 0) {
    failure_ = "slapadd failed (see " + root_ + "/slapadd.log)";
    return;
  }
  if (!start()) failure_ = "slapd did not start (see " + root_ + "/slapd.log)";
}

// Thawing comes first because a stopped process does not act on SIGTERM until it continues. After
// a failure the directory is kept, since the message may name a log in it.
LdapServer::~LdapServer() {
  thaw();
  stop();
  if (!root_.empty() && failure_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
}

// Success means that the administrator can bind, which needs the socket, the configuration and the
// data all in place; a mere fork proves nothing.
bool LdapServer::start() {
  const std::string conf = root_ + "/conf";
  const std::string log = root_ + "/slapd.log";
  pid_ = fork();
  if (pid_ == 0) {
    // Appending keeps the log of the earlier run across a restart.
    const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd >= 0) {
      dup2(fd, 1);
      dup2(fd, 2);
    }
    // -d 0 keeps slapd in the foreground, this process's child.
    execl("/usr/sbin/slapd", "slapd", "-F", conf.c_str(), "-h", uri_.c_str(), "-d", "0", static_cast<char *>(nullptr));
    // _exit skips the exit handlers and buffered output inherited from the test process.
    _exit(127);
  }
  if (pid_ < 0) return false;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < until) {
    // An early death, such as a failed exec, is reaped here at once instead of waiting out the 20
    // seconds.
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
    if (binds(admin_dn(), admin_password())) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // pid_ stays set after a timeout, so the destructor still stops the child.
  return false;
}

void LdapServer::stop() {
  // Passing -1 to kill would signal every process the test may reach.
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  // Up to 200 waits of 50 ms give slapd ten seconds to close its database before SIGKILL.
  for (int i = 0; i < 200 && waitpid(pid_, nullptr, WNOHANG) != pid_; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (kill(pid_, 0) == 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  pid_ = -1;
}

// False also covers a timeout or an unreachable server, not only a refused password.
bool LdapServer::binds(const std::string &dn, const std::string &password) const {
  return std::system(("timeout 20 ldapwhoami -x -H " + sh_quoted(uri_) + " -D " + sh_quoted(dn) + " -w " +
                      sh_quoted(password) + " >/dev/null 2>&1").c_str()) == 0;
}

// Each call overwrites the same modify.ldif, so calls must not overlap.
bool LdapServer::as_admin(const std::string &ldif) const {
  const std::string path = root_ + "/modify.ldif";
  if (!write_text(path, ldif)) return false;
  return std::system(("timeout 20 ldapmodify -x -H " + sh_quoted(uri_) + " -D " + sh_quoted(admin_dn()) + " -w " +
                      sh_quoted(admin_password()) + " -f " + sh_quoted(path) + " >/dev/null 2>&1").c_str()) == 0;
}

// The value is the policy overlay's mark for a lock without an end. Because it is an add, locking
// an entry that is already locked fails.
bool LdapServer::lock(const std::string &uid) const {
  return as_admin("dn: " + dn_of(uid) +
                  "\nchangetype: modify\nadd: pwdAccountLockedTime\npwdAccountLockedTime: 000001010000Z\n");
}

bool LdapServer::restart() {
  stop();
  return start();
}

// Whether every thread of pid has stopped (state T in its stat line).
static bool all_threads_stopped(int pid) {
  std::error_code error;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  bool any = false;
  for (const auto &task : std::filesystem::directory_iterator(tasks, error)) {
    std::ifstream stat(task.path() / "stat");
    std::string line;
    std::getline(stat, line);
    // The command name stands in parentheses and may itself hold a parenthesis, so the last one is
    // sought; the state follows two characters on, as the S in "123 (slapd) S".
    const size_t close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size() || line[close + 2] != 'T') return false;
    any = true;
  }
  // A process with no readable threads counts as not stopped.
  return any;
}

bool LdapServer::freeze() {
  if (pid_ <= 0 || kill(pid_, SIGSTOP) != 0) return false;
  // Set before the wait, so that thaw() resumes slapd even when this returns false after about two
  // seconds.
  frozen_ = true;
  // The stop reaches each thread on its own: wait until none runs.
  for (int i = 0; i < 400 && !all_threads_stopped(pid_); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return all_threads_stopped(pid_);
}

void LdapServer::thaw() {
  if (frozen_ && pid_ > 0) kill(pid_, SIGCONT);
  frozen_ = false;
}

}  // namespace halvern_test
