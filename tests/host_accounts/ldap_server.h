// An LDAP directory of the test's own: slapd started by the test in a
// temporary directory with its own cn=config (made by slapadd from LDIF),
// the mdb back end and the password policy overlay (a default policy with
// pwdMinLength 8 and pwdCheckQuality 2), listening on an ldapi socket in
// that directory only (no TCP port), every step bounded in time, stopped
// when the object goes away. Entries live under ou=people,dc=example,dc=org;
// users may change their own userPassword, the administrator any.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace halvern_test {

struct ldap_user {
  std::string uid;       // the entry's uid (its RDN value, escaped as a DN needs)
  std::string password;  // stored as the directory hashes it ({SSHA})
  std::string mail;      // "" none
};

class LdapServer {
 public:
  explicit LdapServer(const std::vector<ldap_user> &users);
  ~LdapServer();
  LdapServer(const LdapServer &) = delete;
  LdapServer &operator=(const LdapServer &) = delete;

  // Why the server could not be made, or "" when it runs.
  const std::string &failure() const { return failure_; }
  // ldapi://%2Ftmp%2F...: the server's socket.
  const std::string &uri() const { return uri_; }
  static std::string suffix() { return "dc=example,dc=org"; }
  static std::string people() { return "ou=people,dc=example,dc=org"; }
  static std::string admin_dn() { return "cn=admin,dc=example,dc=org"; }
  static std::string admin_password() { return "admin-secret-pw"; }
  // The DN of the entry with that uid (escaped as RFC 4514 wants).
  static std::string dn_of(const std::string &uid);
  const std::string &dir() const { return root_; }

  // Whether a simple bind as dn with password succeeds now.
  bool binds(const std::string &dn, const std::string &password) const;
  // Locks the entry by the password policy (pwdAccountLockedTime).
  bool lock(const std::string &uid) const;
  // Stops slapd where it stands (SIGSTOP), so that it accepts and answers
  // nothing, and lets it go on again.
  bool freeze();
  void thaw();
  // Stops slapd and starts it again on the same data: every connection
  // made before is broken.
  bool restart();

 private:
  bool start();
  void stop();
  bool as_admin(const std::string &ldif) const;
  std::string root_;
  std::string uri_;
  std::string failure_;
  int pid_ = -1;
  bool frozen_ = false;
};

}  // namespace halvern_test
