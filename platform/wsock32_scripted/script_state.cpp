/*
 * Holds the script and the call record in one process-wide object behind a single mutex. Steps
 * enter through script_push and leave through script_take, first in, first out within each
 * ordinal. The entries add calls, sent bytes and start-ups as they run, and the query routines
 * read these back under the same lock. The last error stays outside that object, one per thread,
 * and needs no lock.
 */
#include "script_state.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

namespace {

constexpr uint32_t first_handle = 1000;

// Ordinals of the WSOCK32.DLL entries this library has.
constexpr int known_ordinals[] = {1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 13, 16, 17, 18,
                                  19, 20, 21, 22, 23, 52, 57, 101, 103, 111, 113, 115, 116};

struct script_data {
  std::mutex lock;
  std::map<int, std::deque<script_step>> steps;
  std::vector<script_call_record> calls;
  std::string sent;
  int startups = 0;
  uint32_t next_handle = first_handle;
};

// Built on the first call, which C++ makes thread-safe, so use does not depend on the order in
// which globals are initialised.
script_data &state() {
  static script_data data;
  return data;
}

thread_local int last_error = 0;

bool known(int ordinal) {
  for (int k : known_ordinals)
    if (k == ordinal) return true;
  return false;
}

}  // namespace

bool script_take(int ordinal, script_step *step) {
  std::lock_guard<std::mutex> guard(state().lock);
  auto found = state().steps.find(ordinal);
  // A queue that has been drained stays in the map, so finding the ordinal does not yet mean there
  // is a step.
  if (found == state().steps.end() || found->second.empty()) return false;
  *step = found->second.front();
  found->second.pop_front();
  return true;
}

void script_record(const script_call_record &record) {
  std::lock_guard<std::mutex> guard(state().lock);
  state().calls.push_back(record);
}

// The length must not be negative, as the cast would turn it into a huge size; scripted_send
// clamps it first.
void script_add_sent(const char *data, int length) {
  std::lock_guard<std::mutex> guard(state().lock);
  state().sent.append(data, static_cast<size_t>(length));
}

void script_startup_begin() {
  std::lock_guard<std::mutex> guard(state().lock);
  ++state().startups;
}

bool script_startup_end() {
  std::lock_guard<std::mutex> guard(state().lock);
  if (state().startups == 0) return false;
  --state().startups;
  return true;
}

uint32_t script_next_handle() {
  std::lock_guard<std::mutex> guard(state().lock);
  return state().next_handle++;
}

int script_last_error() { return last_error; }
void script_set_last_error(int code) { last_error = code; }

extern "C" void script_reset(void) {
  // Clears the calling thread's code only; other threads keep theirs across a reset.
  last_error = 0;
  std::lock_guard<std::mutex> guard(state().lock);
  state().steps.clear();
  state().calls.clear();
  state().sent.clear();
  state().startups = 0;
  state().next_handle = first_handle;
}

// Answers 1 when the step is queued, 0 for an unknown ordinal. The bytes are copied, so the caller
// may reuse its buffer at once.
extern "C" int script_push(int ordinal, int result, int error, const void *data, int length) {
  if (!known(ordinal)) return 0;
  script_step step;
  step.result = result;
  step.error = error;
  if (data && length > 0) step.data.assign(static_cast<const char *>(data), static_cast<size_t>(length));
  std::lock_guard<std::mutex> guard(state().lock);
  state().steps[ordinal].push_back(step);
  return 1;
}

extern "C" int script_pending(int ordinal) {
  std::lock_guard<std::mutex> guard(state().lock);
  int count = 0;
  for (const auto &[key, queue] : state().steps)
    if (ordinal == 0 || key == ordinal) count += static_cast<int>(queue.size());
  return count;
}

extern "C" int script_call_count(int ordinal) {
  std::lock_guard<std::mutex> guard(state().lock);
  int count = 0;
  for (const auto &call : state().calls)
    if (ordinal == 0 || call.ordinal == ordinal) ++count;
  return count;
}

extern "C" int script_call_at(int index, script_call_record *record) {
  std::lock_guard<std::mutex> guard(state().lock);
  if (index < 0 || static_cast<size_t>(index) >= state().calls.size() || !record) return 0;
  *record = state().calls[static_cast<size_t>(index)];
  return 1;
}

extern "C" int script_sent(char *buffer, int size) {
  std::lock_guard<std::mutex> guard(state().lock);
  const std::string &sent = state().sent;
  // Copies what fits, without a terminator, but answers the full size: with 10 bytes sent and a
  // size of 4, 4 are copied and 10 is returned. A null buffer just asks for the size.
  if (buffer && size > 0) std::memcpy(buffer, sent.data(), std::min(sent.size(), static_cast<size_t>(size)));
  return static_cast<int>(sent.size());
}

extern "C" int script_startups(void) {
  std::lock_guard<std::mutex> guard(state().lock);
  return state().startups;
}
