/*
 * Stands in for the host by filling a function table with plain functions that answer from, or
 * record into, one FakeHost. These functions take no object argument, so they find it through the
 * file-wide pointer current, which the constructor sets and the destructor clears. Recording is
 * done under calls_lock, so calls may come from several threads.
 */
#include "fake_host_table.h"

#include <cstring>

namespace textfile_test {
namespace {

FakeHost *current = nullptr;

intptr_t get_host_info(int32_t index) {
  const std::string *text = index == host_info_base_dir     ? &current->base_dir
                            : index == host_info_second_dir ? &current->second_dir
                                                            : nullptr;
  // The pointer borrows the string's own buffer, so it holds only while that string is unchanged.
  return text && !text->empty() ? reinterpret_cast<intptr_t>(text->c_str()) : 0;
}

void put_text(intptr_t value, const char *text) {
  std::lock_guard<std::mutex> guard(current->calls_lock);
  current->put_texts.emplace_back(value, text);
}

void log_event(uint16_t code1, uint16_t code2, const char *text) {
  std::lock_guard<std::mutex> guard(current->calls_lock);
  current->events.push_back({code1, code2, text});
}

void get_log_path(char *path128, int32_t log_id) {
  {
    std::lock_guard<std::mutex> guard(current->calls_lock);
    current->log_ids.push_back(log_id);
  }
  // Copies at most 127 characters and ends the text in the last of 128 bytes, so a longer path is
  // cut.
  std::strncpy(path128, current->log_path.c_str(), 127);
  path128[127] = '\0';
}

}  // namespace

FakeHost::FakeHost() : previous_(host_table) {
  table_.entries[host_entry_get_host_info] = reinterpret_cast<void *>(&get_host_info);
  table_.entries[host_entry_put_text] = reinterpret_cast<void *>(&put_text);
  table_.entries[host_entry_log_event] = reinterpret_cast<void *>(&log_event);
  table_.entries[host_entry_get_log_path] = reinterpret_cast<void *>(&get_log_path);
  // Set before the table is published, since the entries dereference it.
  current = this;
  host_table = &table_;
}

FakeHost::~FakeHost() {
  host_table = previous_;
  current = nullptr;
}

}  // namespace textfile_test
