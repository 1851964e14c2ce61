// A host interface table for tests: the entries the text routines and the
// log writer call, answering from and recording into a FakeHost. While a
// FakeHost lives, host_table points at its table.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "core/host_interface.h"

namespace textfile_test {

struct host_event {
  uint16_t code1;
  uint16_t code2;
  std::string text;
};

class FakeHost {
 public:
  FakeHost();
  ~FakeHost();
  FakeHost(const FakeHost &) = delete;
  FakeHost &operator=(const FakeHost &) = delete;

  // Answers of get_host_info (indexes 8 and 10); empty answers null.
  std::string base_dir;
  std::string second_dir;
  // The path get_log_path fills in, for every identifier.
  std::string log_path;

  // What the module passed on; guarded by calls_lock.
  std::mutex calls_lock;
  std::vector<std::pair<intptr_t, std::string>> put_texts;
  std::vector<host_event> events;
  std::vector<int32_t> log_ids;

 private:
  host_interface_table table_{};
  host_interface_table *previous_;
};

}  // namespace textfile_test
