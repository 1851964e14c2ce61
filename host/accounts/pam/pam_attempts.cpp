/*
 * Limits attempts per account with one time stamp each instead of a counter that needs a timer. A
 * name is hashed to a set and a tag, find or make yields its entry there, and pam_attempts_take
 * moves full_at_ms ahead while pam_attempts_give_back moves it back. The table is shared between
 * processes, so entries are touched only under pam_attempts_guard; the key and the limits are set
 * once at creation and read without the lock.
 */
#include "host/accounts/pam/pam_attempts.h"

#include <errno.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <time.h>

#include <cstring>
#include <new>

namespace {

// Where name lives: its set and its tag, from one keyed hash.
struct attempt_key {
  size_t set;
  uint8_t tag[16];
};

bool key_of(const pam_attempt_table *table, const char *name, attempt_key *key) {
  unsigned char mac[32];
  unsigned int length = 0;
  if (!HMAC(EVP_sha256(), table->key, sizeof table->key, reinterpret_cast<const unsigned char *>(name),
            std::strlen(name), mac, &length) ||
      length != sizeof mac)
    return false;
  // The set comes from the first 8 bytes of the hash and the tag from the last 16, so accounts in
  // the same set still differ in their tags.
  uint64_t index = 0;
  std::memcpy(&index, mac, sizeof index);
  key->set = static_cast<size_t>(index % pam_attempt_sets);
  std::memcpy(key->tag, mac + 16, sizeof key->tag);
  key->tag[0] |= 1;  // never the all-zero tag of an unused entry
  OPENSSL_cleanse(mac, sizeof mac);
  return true;
}

bool unused(const pam_attempt_entry &entry) {
  static constexpr uint8_t zero[sizeof entry.tag] = {};
  return std::memcmp(entry.tag, zero, sizeof zero) == 0;
}

// The result points into the shared table, so the caller must hold the lock for as long as it uses
// it.
pam_attempt_entry *find(pam_attempt_table *table, const attempt_key &key) {
  for (pam_attempt_entry &entry : table->entries[key.set])
    if (std::memcmp(entry.tag, key.tag, sizeof key.tag) == 0) return &entry;
  return nullptr;
}

// A slot for a new account in its set: an unused one, or one whose budget
// is back in full (as good as absent), else the one that failed longest
// ago, so that the accounts under attack now keep their counts.
pam_attempt_entry &make(pam_attempt_table *table, const attempt_key &key, int64_t now_ms) {
  pam_attempt_entry *victim = nullptr;
  for (pam_attempt_entry &entry : table->entries[key.set]) {
    if (unused(entry) || entry.full_at_ms <= now_ms) {
      victim = &entry;
      break;
    }
    if (!victim || entry.last_failure_ms < victim->last_failure_ms) victim = &entry;
  }
  *victim = pam_attempt_entry{};
  std::memcpy(victim->tag, key.tag, sizeof key.tag);
  // Full as of now: a new account starts with its whole budget.
  victim->full_at_ms = now_ms;
  return *victim;
}

}  // namespace

pam_attempt_table *pam_attempts_create(int free_attempts, int interval_ms) {
  void *memory = mmap(nullptr, sizeof(pam_attempt_table), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) return nullptr;
  // The mapping exists before any fork, and children inherit it at the same address.
  auto *table = new (memory) pam_attempt_table{};
  table->free_attempts = free_attempts > 0 ? free_attempts : 1;
  table->interval_ms = interval_ms > 0 ? interval_ms : 1;
  pthread_mutexattr_t attributes;
  const bool made = getrandom(table->key, sizeof table->key, 0) == static_cast<ssize_t>(sizeof table->key) &&
                    pthread_mutexattr_init(&attributes) == 0;
  bool ready = false;
  if (made) {
    // A robust mutex reports a dead holder as EOWNERDEAD, which pam_attempts_guard relies on; an
    // ordinary one would block the others forever.
    ready = pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED) == 0 &&
            pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST) == 0 &&
            pthread_mutex_init(&table->lock, &attributes) == 0;
    pthread_mutexattr_destroy(&attributes);
  }
  if (!ready) {
    munmap(memory, sizeof(pam_attempt_table));
    return nullptr;
  }
  return table;
}

void pam_attempts_release(pam_attempt_table *table) {
  // Unmaps it in the calling process only; other processes keep their mapping.
  if (table) munmap(table, sizeof(pam_attempt_table));
}

pam_attempts_guard::pam_attempts_guard(pam_attempt_table *table) : table_(table), owned_(false) {
  const int locked = pthread_mutex_lock(&table_->lock);
  if (locked == EOWNERDEAD) {
    // Must happen before the unlock, or the mutex becomes unusable for every process.
    pthread_mutex_consistent(&table_->lock);
    owned_ = true;
  } else {
    owned_ = locked == 0;
  }
}

pam_attempts_guard::~pam_attempts_guard() {
  if (owned_) pthread_mutex_unlock(&table_->lock);
}

bool pam_attempts_take(pam_attempt_table *table, const char *name, int64_t now_ms) {
  attempt_key key{};
  // The hash is computed before the lock is taken, to keep the locked stretch short. Each failure
  // here refuses the attempt.
  if (!table || !key_of(table, name, &key)) return false;
  pam_attempts_guard guard(table);
  if (!guard.owned()) return false;
  pam_attempt_entry *entry = find(table, key);
  if (!entry) entry = &make(table, key, now_ms);
  // The budget is free_attempts intervals deep: full_at_ms lies one
  // interval further ahead for every attempt not yet refilled.
  const int64_t interval = table->interval_ms;
  const int64_t base = entry->full_at_ms > now_ms ? entry->full_at_ms : now_ms;
  // With 10 attempts and 5000 ms, ten calls at time 0 move full_at_ms to 50000; the tenth saw
  // 45000, just within 9 * 5000. An eleventh sees 50000 and is refused, but at time 5000 the
  // distance is 45000 again and one more passes.
  if (base - now_ms > (table->free_attempts - 1) * interval) return false;
  entry->full_at_ms = base + interval;
  entry->last_failure_ms = now_ms;
  return true;
}

void pam_attempts_give_back(pam_attempt_table *table, const char *name) {
  attempt_key key{};
  if (!table || !key_of(table, name, &key)) return;
  pam_attempts_guard guard(table);
  if (!guard.owned()) return;
  // The stamp may fall behind the present, which adds no extra budget, because pam_attempts_take
  // counts from now_ms in that case. An entry displaced in the meantime is not made again.
  if (pam_attempt_entry *entry = find(table, key)) entry->full_at_ms -= table->interval_ms;
}

int64_t pam_attempts_now_ms() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}
