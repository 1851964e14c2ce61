// Connections to the directory kept for reuse, each bound (or not) as one
// identity: the search connections as LDAP_BIND_DN, the users' connections
// as nobody until a user binds on them. At most slots connections are open
// at once; a request that finds them all busy waits until its deadline.
// A connection that failed or ran out of time is closed, never given back.
// Safe from many threads.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "host/accounts/ldap/ldap_connection.h"

class ldap_pool {
 public:
  // bind_dn empty: connections stay anonymous when opened. The password is
  // copied and wiped when the pool goes away.
  ldap_pool(const ldap_settings &settings, const std::string &bind_dn, const std::string &bind_password, size_t slots);
  ~ldap_pool();
  ldap_pool(const ldap_pool &) = delete;
  ldap_pool &operator=(const ldap_pool &) = delete;

  // A connection: an idle one when may_reuse (*reused says so), else a new
  // one opened and bound as the pool's identity. Null with *outcome set
  // when none could be had by deadline.
  LDAP *take(ldap_clock::time_point deadline, bool may_reuse, bool *reused, ldap_outcome *outcome);
  // Returns ld: kept for reuse when usable, else closed and its place freed.
  void give_back(LDAP *ld, bool usable);

 private:
  const ldap_settings settings_;
  const std::string bind_dn_;
  std::string bind_password_;  // wiped when the pool goes away
  const size_t slots_;
  std::mutex lock_;
  std::condition_variable freed_;
  std::vector<LDAP *> idle_;
  size_t open_ = 0;  // connections in use or idle
};
