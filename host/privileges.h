// Serving without root: the privileged port is bound while the host still
// runs as root, then the host becomes the service user for good, before
// the module starts any thread.
#pragma once

#include <sys/types.h>

#include <string>

struct host_service_user {
  std::string name;
  uid_t uid = 0;
  gid_t gid = 0;
};

// Looks the user up in the system's user database. False, with a message on
// standard error, when there is no such user or it is root itself.
bool host_service_user_find(const char *name, host_service_user *user);

// Binds a stream socket to port on every IPv4 address, not yet listening,
// and leaves it to the sockets stand-in (WSOCK32_LISTEN_FDS), which hands it
// to the module when the module binds that port. True when held; false with
// a message on standard error.
bool host_hold_listener(int port);

// Becomes user: its supplementary groups, its group, then its user id, all
// three of real, effective and saved. Then checks that root cannot be
// regained and that no capability is left in effect or permitted. False,
// with a message on standard error, when any step fails; the caller must
// then stop.
bool host_drop_privileges(const host_service_user &user);

// The user that owns path, when that is a user other than root: 1 with
// user filled; 0 when root owns path or nothing is there; -1, with a
// message on standard error, when its owner has no name in the user
// database.
int host_owner_of(const std::string &path, host_service_user *user);
