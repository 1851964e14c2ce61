// A host for module tests: a host interface table whose entries record
// what the module asks and answer from a small account list.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/host_interface.h"

namespace fake_host {

struct state {
  std::string host_name = "test.example";
  std::string base_dir_windows;  // "C:\tmp\..."
  std::map<std::string, std::string> passwords;  // user -> password
  std::vector<std::string> lookups;              // names given to lookup_user
  std::vector<std::string> events;               // "code1 code2 text"
  // check_password calls per user, when each came, and the module's
  // poppass_client_address() answer during each.
  std::map<std::string, std::vector<std::chrono::steady_clock::time_point>> checks;
  std::vector<uint32_t> check_addresses;
  // Users whose look-up and check the host answers as an outage, through
  // the module's poppass_report_outage (set by the test).
  std::set<std::string> outage_users;
  void (*report_outage)() = nullptr;
  uint32_t (*client_address)() = nullptr;
  std::mutex lock;
};

// The one fake host of the test process.
state &host();

// A table with the seven entries filled and every other entry null.
host_interface_table make_table();

// Copies of the recorded lists, taken under the lock.
std::vector<std::string> lookups();
std::vector<std::string> events();
// The times of the check_password calls for user, and how many there were.
std::vector<std::chrono::steady_clock::time_point> checks_of(const std::string &user);

}  // namespace fake_host
