#include "host/accounts/password_hash.h"

#include <crypt.h>
#include <string.h>
#include <sys/random.h>

#include <algorithm>
#include <memory>
#include <condition_variable>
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

// crypt_rn of password with setting, holding a hash slot. The result points
// into data, or is null on failure.
const char *hash_with_setting(const char *password, const char *setting, crypt_data *data) {
  hash_slots().acquire();
  const char *result = crypt_rn(password, setting, data, sizeof *data);
  hash_slots().release();
  // A failure may answer a text starting with '*' instead of null.
  return result && result[0] != '*' ? result : nullptr;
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
  if (stored.empty() || stored[0] == '*' || stored[0] == '!' || stored.size() >= CRYPT_OUTPUT_SIZE) return false;
  const std::string setting(stored);
  crypt_buffer data(new crypt_data{});
  const char *result = hash_with_setting(password, setting.c_str(), data.get());
  return result && equal_in_constant_time(result, stored);
}
