/*
 * Maps integer handles to shared objects and counts library starts. Lookups hand out a shared
 * pointer, so an object removed from the table lives on until its last user lets go. One mutex
 * guards the map and the handle counter, while the start count is atomic and needs no lock. The
 * last stop empties the table. Objects must be destroyed outside the mutex, because a session's
 * destructor calls back into object_remove.
 */
#include <atomic>
#include <map>

#include "objects.h"
#include "tls_contexts.h"

namespace cl32 {

namespace {

std::mutex table_lock;
std::map<int, std::shared_ptr<crypt_object>> table;
int next_handle = 1;
std::atomic<int> start_count{0};

}  // namespace

int crypt_object::set_int(int attribute, int) { return unknown_attribute(attribute); }
int crypt_object::set_text(int attribute, const std::string &) { return unknown_attribute(attribute); }
int crypt_object::get_int(int attribute, int *) { return unknown_attribute(attribute); }
int crypt_object::get_text(int attribute, std::string &) { return unknown_attribute(attribute); }
int crypt_object::delete_attribute(int attribute) { return unknown_attribute(attribute); }

int crypt_object::fail(int status, int locus, int type, int code, std::string message) {
  error.type = type;
  error.locus = locus;
  error.code = code;
  // Cuts the message by bytes to the most that a text attribute may return.
  if (message.size() > CRYPT_MAX_TEXTSIZE) message.resize(CRYPT_MAX_TEXTSIZE);
  error.message = std::move(message);
  return status;
}

int crypt_object::unknown_attribute(int attribute) {
  return fail(CRYPT_ERROR_PARAM2, attribute, CRYPT_ERRTYPE_ATTR_VALUE, 0,
              "Attribute " + std::to_string(attribute) + " does not apply to this kind of object");
}

bool library_started() { return start_count.load() > 0; }

void library_start() { start_count.fetch_add(1); }

void library_stop() {
  int expected = start_count.load();
  // A failed exchange reloads `expected`, and a count of 0 is never lowered. Afterwards `expected`
  // is the count before this stop: going from 2 to 1 leaves 2 and keeps the objects, going from 1
  // to 0 leaves 1 and removes them.
  while (expected > 0 && !start_count.compare_exchange_weak(expected, expected - 1)) {
  }
  if (expected == 1) object_remove_all();
}

int object_add(std::shared_ptr<crypt_object> object) {
  std::lock_guard<std::mutex> guard(table_lock);
  // Handles are not reused while the library runs, so a stale handle never
  // reaches a newer object; after 2^31 objects the count starts again at 1.
  for (int tries = 0; tries < 1000; ++tries) {
    int handle = next_handle;
    next_handle = next_handle == 0x7fffffff ? 1 : next_handle + 1;
    // emplace does not replace an existing entry, so after a wrap a handle still in use is
    // skipped.
    if (table.emplace(handle, object).second) return handle;
  }
  return 0;
}

std::shared_ptr<crypt_object> object_find(int handle) {
  std::lock_guard<std::mutex> guard(table_lock);
  auto found = table.find(handle);
  return found == table.end() ? nullptr : found->second;
}

int object_remove(int handle, object_kind kind) {
  std::shared_ptr<crypt_object> removed;  // released after the table lock
  std::lock_guard<std::mutex> guard(table_lock);
  auto found = table.find(handle);
  // A handle of another kind is left in place, so destroying a session cannot remove a key.
  if (found == table.end() || found->second->kind() != kind) return 0;
  removed = std::move(found->second);
  table.erase(found);
  return 1;
}

void object_remove_all() {
  std::map<int, std::shared_ptr<crypt_object>> removed;
  {
    std::lock_guard<std::mutex> guard(table_lock);
    // The swap empties the table under the lock; the objects die at the end of the function, with
    // the lock released.
    removed.swap(table);
  }
  client_contexts_drop();
}

int bad_handle_status(int position) {
  switch (position) {
    case 1: return CRYPT_ERROR_PARAM1;
    case 2: return CRYPT_ERROR_PARAM2;
    case 3: return CRYPT_ERROR_PARAM3;
    case 4: return CRYPT_ERROR_PARAM4;
    default: return CRYPT_ERROR_PARAM5;
  }
}

}  // namespace cl32
