// Starting and ending the library, randomness, capabilities.
#include <cstring>

#include <openssl/rand.h>

#include <atomic>

#include "entries.h"
#include "object_kinds.h"

namespace cl32 {

namespace {
// Atomic because it is read and set without a lock.
std::atomic<int> read_wait_seconds{1};
}

int option_read_wait() { return read_wait_seconds.load(); }
void set_option_read_wait(int seconds) { read_wait_seconds.store(seconds); }

}  // namespace cl32

// Each call adds one start, so it must be paired with its own cryptEnd; cryptInitEx adds to the
// same count.
C_RET cryptInit(void) {
  cl32::library_start();
  return CRYPT_OK;
}

C_RET cryptInitEx(void) { return cryptInit(); }

C_RET cryptEnd(void) {
  if (!cl32::library_started()) return CRYPT_ERROR_NOTINITED;
  cl32::library_stop();
  return CRYPT_OK;
}

// The entropy estimate passed on is 0.0, so the caller's bytes are mixed in without counting as
// randomness.
C_RET cryptAddRandom(const void *data, int length) {
  if (!cl32::library_started()) return CRYPT_ERROR_NOTINITED;
  if (!data) return CRYPT_ERROR_PARAM1;
  if (length <= 0) return CRYPT_ERROR_PARAM2;
  // OpenSSL seeds itself from the system; extra data only adds to it.
  RAND_add(data, length, 0.0);
  return CRYPT_OK;
}

C_RET cryptQueryCapability(CRYPT_ALGO_TYPE algo, CRYPT_QUERY_INFO *info) {
  if (!cl32::library_started()) return CRYPT_ERROR_NOTINITED;
  if (algo != CRYPT_ALGO_RSA) return CRYPT_ERROR_NOTAVAIL;
  // A null `info` turns the call into a plain test of whether the algorithm is available.
  if (info) {
    std::memset(info, 0, sizeof *info);
    std::strcpy(info->algo_name, "RSA");
    // Sizes are in bytes: 256 stands for 2048-bit keys and 512 for 4096-bit keys.
    info->min_key_size = cl32::context_object::min_key_bytes;
    info->key_size = 256;
    info->max_key_size = 512;
  }
  return CRYPT_OK;
}
