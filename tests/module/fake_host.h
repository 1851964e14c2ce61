// A host for module tests: a host interface table whose entries record
// what the module asks and answer from a small account list.
#pragma once

#include <map>
#include <mutex>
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
  std::mutex lock;
};

// The one fake host of the test process.
state &host();

// A table with the seven entries filled and every other entry null.
host_interface_table make_table();

// Copies of the recorded lists, taken under the lock.
std::vector<std::string> lookups();
std::vector<std::string> events();

}  // namespace fake_host
