/*
 * Lends out LDAP handles under a limit. take either pops an idle handle or reserves a place in
 * open_ and connects outside the lock, so a slow directory does not hold up other threads;
 * give_back ends each successful take and wakes one waiter.
 */
#include "host/accounts/ldap/ldap_pool.h"

#include <string.h>

ldap_pool::ldap_pool(const ldap_settings &settings, const std::string &bind_dn, const std::string &bind_password,
                     size_t slots)
    : settings_(settings), bind_dn_(bind_dn), bind_password_(bind_password), slots_(slots) {}

ldap_pool::~ldap_pool() {
  // Only idle handles are closed here, so each one taken must have been given back before.
  for (LDAP *ld : idle_) ldap_connection_close(ld);
  explicit_bzero(bind_password_.data(), bind_password_.size());
}

LDAP *ldap_pool::take(ldap_clock::time_point deadline, bool may_reuse, bool *reused, ldap_outcome *outcome) {
  *reused = false;
  {
    std::unique_lock<std::mutex> guard(lock_);
    if (!freed_.wait_until(guard, deadline, [this] { return !idle_.empty() || open_ < slots_; })) {
      outcome->code = LDAP_TIMEOUT;
      outcome->text = "every connection to the directory was busy until the time-out";
      return nullptr;
    }
    if (!idle_.empty() && may_reuse) {
      LDAP *ld = idle_.back();
      idle_.pop_back();
      *reused = true;
      return ld;
    }
    if (!idle_.empty()) {
      // The closed handle's place passes to the new connection, so open_ stays unchanged.
      ldap_connection_close(idle_.back());
      idle_.pop_back();
    } else {
      ++open_;
    }
  }
  LDAP *ld = ldap_connection_open(settings_, deadline, outcome);
  if (ld && !bind_dn_.empty()) {
    *outcome = ldap_connection_bind(ld, bind_dn_, bind_password_, deadline);
    if (outcome->code != LDAP_SUCCESS) {
      outcome->text = "binding as LDAP_BIND_DN " + bind_dn_ + ": " + ldap_outcome_words(*outcome);
      // A refused service identity is an outage for every account alike.
      if (!ldap_outcome_outage(*outcome)) outcome->code = LDAP_CONNECT_ERROR;
      ldap_connection_close(ld);
      ld = nullptr;
    }
  }
  // Gives up the place reserved above; without this, each failed connection would shrink the pool
  // for good.
  if (!ld) give_back(nullptr, false);
  return ld;
}

void ldap_pool::give_back(LDAP *ld, bool usable) {
  if (ld && !usable) ldap_connection_close(ld);
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (ld && usable)
      idle_.push_back(ld);
    else
      --open_;
  }
  freed_.notify_one();
}
