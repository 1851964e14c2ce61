#include "host/accounts/password_hash.h"

#include <crypt.h>
#include <string.h>
#include <sys/random.h>

#include <algorithm>
#include <cstdio>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// Each yescrypt hash needs 16 MiB and a processor for a few tens of
// milliseconds. Running more at once than there are processors gains
// nothing, and a thousand sessions hashing at once would need 16 GiB, so
// hashes queue for one of as many slots as there are processors.
//
// Waiting sessions sleep on a condition variable, so that they take no
// processor time from the hashes that run.
class hash_slot_queue {
 public:
  explicit hash_slot_queue(unsigned slots) : free_(slots) {}
  void acquire() {
    std::unique_lock<std::mutex> guard(lock_);
    ready_.wait(guard, [this] { return free_ > 0; });
    --free_;
  }
  void release() {
    {
      std::lock_guard<std::mutex> guard(lock_);
      ++free_;
    }
    ready_.notify_one();
  }

 private:
  std::mutex lock_;
  std::condition_variable ready_;
  unsigned free_;
};

hash_slot_queue &hash_slots() {
  static hash_slot_queue slots(std::max(1u, std::thread::hardware_concurrency()));
  return slots;
}

struct wiping_delete {
  void operator()(crypt_data *data) const {
    explicit_bzero(data, sizeof *data);
    delete data;
  }
};
// crypt_data is 32 KiB, too large for a session thread's stack.
using crypt_buffer = std::unique_ptr<crypt_data, wiping_delete>;

std::atomic<unsigned long> hashes_made{0};

// crypt_rn of password with setting, holding a hash slot. The result points
// into data, or is null on failure.
const char *hash_with_setting(const char *password, const char *setting, crypt_data *data) {
  hash_slots().acquire();
  const char *result = crypt_rn(password, setting, data, sizeof *data);
  hash_slots().release();
  // A failure may answer a text starting with '*' instead of null.
  if (!result || result[0] == '*') return nullptr;
  hashes_made.fetch_add(1, std::memory_order_relaxed);
  return result;
}

// The dummy that refusals without a real hash are checked against: a hash
// of random bytes, made once, so nobody knows a password that matches it.
struct dummy_hash {
  std::once_flag made;
  std::string hash;
};

dummy_hash &dummy() {
  static dummy_hash instance;
  return instance;
}

bool equal_in_constant_time(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  for (size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  return difference == 0;
}

}  // namespace

bool password_hash_new(const char *password, std::string &hash) {
  unsigned char random_bytes[16];  // what the default salt of the method uses
  if (getrandom(random_bytes, sizeof random_bytes, 0) != static_cast<ssize_t>(sizeof random_bytes)) return false;
  char setting[CRYPT_GENSALT_OUTPUT_SIZE];
  const char *made = crypt_gensalt_rn("$y$", 0, reinterpret_cast<const char *>(random_bytes), sizeof random_bytes,
                                      setting, sizeof setting);
  explicit_bzero(random_bytes, sizeof random_bytes);
  if (!made || made[0] == '*') return false;
  crypt_buffer data(new crypt_data{});
  const char *result = hash_with_setting(password, setting, data.get());
  if (!result) return false;
  hash.assign(result);
  return true;
}

bool password_hash_matches(const char *password, std::string_view stored) {
  if (!stored.empty() && stored[0] != '*' && stored[0] != '!' && stored.size() < CRYPT_OUTPUT_SIZE) {
    const std::string setting(stored);
    crypt_buffer data(new crypt_data{});
    if (const char *result = hash_with_setting(password, setting.c_str(), data.get()))
      return equal_in_constant_time(result, stored);
  }
  password_hash_spend(password);
  return false;
}

bool password_hash_prepare() {
  dummy_hash &d = dummy();
  std::call_once(d.made, [&d] {
    unsigned char secret[24];
    if (getrandom(secret, sizeof secret, 0) != static_cast<ssize_t>(sizeof secret)) return;
    char text[2 * sizeof secret + 1];
    for (size_t i = 0; i < sizeof secret; ++i) std::snprintf(text + 2 * i, 3, "%02x", secret[i]);
    explicit_bzero(secret, sizeof secret);
    password_hash_new(text, d.hash);
    explicit_bzero(text, sizeof text);
  });
  return !d.hash.empty();
}

void password_hash_spend(const char *password) {
  if (!password_hash_prepare()) return;
  crypt_buffer data(new crypt_data{});
  hash_with_setting(password ? password : "", dummy().hash.c_str(), data.get());
}

unsigned long password_hash_count() { return hashes_made.load(std::memory_order_relaxed); }
