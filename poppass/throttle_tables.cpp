#include "poppass/throttle_tables.h"

#include <chrono>
#include <cstring>
#include <mutex>
#include <random>

#include "poppass/throttle_schedule.h"

namespace {

// 2.5 MiB of schedules and 256 KiB of pairs; a neighbourhood is the run of
// slots a key may live in.
constexpr size_t key_slots = 65536;
constexpr size_t pair_slots = 16384;
constexpr size_t neighbourhood = 16;

struct key_entry {
  uint64_t hash;
  throttle_key_state state;
  bool used;
};

struct pair_entry {
  uint64_t hash;
  int64_t seen_ms;
};

struct throttle_tables {
  std::mutex lock;
  uint64_t secret[2] = {};
  bool keyed = false;
  key_entry keys[key_slots];
  pair_entry pairs[pair_slots];
};

// Made once and never destroyed: sessions may still run while the process
// exits.
throttle_tables &tables = *new throttle_tables();  // zeroed: every slot free

uint64_t rotl(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

void sip_round(uint64_t v[4]) {
  v[0] += v[1];
  v[1] = rotl(v[1], 13);
  v[1] ^= v[0];
  v[0] = rotl(v[0], 32);
  v[2] += v[3];
  v[3] = rotl(v[3], 16);
  v[3] ^= v[2];
  v[0] += v[3];
  v[3] = rotl(v[3], 21);
  v[3] ^= v[0];
  v[2] += v[1];
  v[1] = rotl(v[1], 17);
  v[1] ^= v[2];
  v[2] = rotl(v[2], 32);
}

// SipHash-2-4 of text under the tables' secret: a keyed hash whose
// collisions nobody without the secret can find.
uint64_t keyed_hash(const char *text) {
  uint64_t v[4] = {tables.secret[0] ^ 0x736f6d6570736575ULL, tables.secret[1] ^ 0x646f72616e646f6dULL,
                   tables.secret[0] ^ 0x6c7967656e657261ULL, tables.secret[1] ^ 0x7465646279746573ULL};
  const size_t length = std::strlen(text);
  const auto *bytes = reinterpret_cast<const unsigned char *>(text);
  size_t at = 0;
  for (; at + 8 <= length; at += 8) {
    uint64_t m = 0;
    for (int i = 0; i < 8; ++i) m |= static_cast<uint64_t>(bytes[at + i]) << (8 * i);
    v[3] ^= m;
    sip_round(v);
    sip_round(v);
    v[0] ^= m;
  }
  uint64_t last = static_cast<uint64_t>(length & 0xff) << 56;
  for (size_t i = 0; at + i < length; ++i) last |= static_cast<uint64_t>(bytes[at + i]) << (8 * i);
  v[3] ^= last;
  sip_round(v);
  sip_round(v);
  v[0] ^= last;
  v[2] ^= 0xff;
  for (int i = 0; i < 4; ++i) sip_round(v);
  return v[0] ^ v[1] ^ v[2] ^ v[3];
}

// Called with the lock held.
void make_secret() {
  if (tables.keyed) return;
  std::random_device device;
  for (uint64_t &word : tables.secret) word = (static_cast<uint64_t>(device()) << 32) ^ device();
  tables.keyed = true;
}

// The entry of the key of hash, or null; called with the lock held.
key_entry *find_key(uint64_t hash) {
  const size_t start = static_cast<size_t>(hash % key_slots);
  for (size_t i = 0; i < neighbourhood; ++i) {
    key_entry &entry = tables.keys[(start + i) % key_slots];
    if (entry.used && entry.hash == hash) return &entry;
  }
  return nullptr;
}

// The entry of key, made when missing in the slot of its neighbourhood
// with the fewest refusals counted now (a free slot first, the oldest
// among equals); called with the lock held.
key_entry &key_entry_of(const char *key, int64_t now, const login_throttle_rules &rules) {
  make_secret();
  const uint64_t hash = keyed_hash(key);
  if (key_entry *found = find_key(hash)) return *found;
  const size_t start = static_cast<size_t>(hash % key_slots);
  key_entry *victim = nullptr;
  int32_t victim_refusals = 0;
  for (size_t i = 0; i < neighbourhood; ++i) {
    key_entry &entry = tables.keys[(start + i) % key_slots];
    const int32_t refusals = entry.used ? throttle_refusals(entry.state, now, rules) : -1;
    if (!victim || refusals < victim_refusals ||
        (refusals == victim_refusals && entry.state.latest_ms < victim->state.latest_ms)) {
      victim = &entry;
      victim_refusals = refusals;
    }
  }
  *victim = key_entry{hash, throttle_key_state{}, true};
  return *victim;
}

// The entry of key when it has one; called with the lock held.
key_entry *existing_key(const char *key) {
  make_secret();
  return find_key(keyed_hash(key));
}

pair_entry *pair_entry_of(const char *pair, bool make) {
  make_secret();
  const uint64_t hash = keyed_hash(pair) | 1;  // 0 marks a free slot
  const size_t start = static_cast<size_t>(hash % pair_slots);
  pair_entry *oldest = nullptr;
  for (size_t i = 0; i < neighbourhood; ++i) {
    pair_entry &entry = tables.pairs[(start + i) % pair_slots];
    if (entry.hash == hash) return &entry;
    if (!oldest || entry.hash == 0 || (oldest->hash != 0 && entry.seen_ms < oldest->seen_ms)) oldest = &entry;
  }
  if (!make) return nullptr;
  *oldest = pair_entry{hash, 0};
  return oldest;
}

}  // namespace

int64_t throttle_now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int32_t throttle_tables_take_slot(const char *key, const login_throttle_rules &rules, int32_t *wait_ms,
                                  int32_t *refusals) {
  const int64_t now = throttle_now_ms();
  std::lock_guard<std::mutex> guard(tables.lock);
  key_entry &entry = key_entry_of(key, now, rules);
  *wait_ms = throttle_take_slot(entry.state, now, rules);
  *refusals = entry.state.refusals;
  return 1;
}

void throttle_tables_take_back(const char *key) {
  std::lock_guard<std::mutex> guard(tables.lock);
  if (key_entry *entry = existing_key(key)) throttle_take_back(entry->state);
}

bool throttle_tables_pair_known(const char *pair, int32_t lifetime_s) {
  const int64_t now = throttle_now_ms();
  std::lock_guard<std::mutex> guard(tables.lock);
  const pair_entry *entry = pair_entry_of(pair, false);
  return entry && now - entry->seen_ms < static_cast<int64_t>(lifetime_s) * 1000;
}

void throttle_tables_pair_note(const char *pair) {
  const int64_t now = throttle_now_ms();
  std::lock_guard<std::mutex> guard(tables.lock);
  pair_entry_of(pair, true)->seen_ms = now;
}

void throttle_tables_note(const char *key, int32_t refusals, int32_t wait_ms, const login_throttle_rules &rules) {
  const int64_t now = throttle_now_ms();
  std::lock_guard<std::mutex> guard(tables.lock);
  key_entry &entry = key_entry_of(key, now, rules);
  if (throttle_refusals(entry.state, now, rules) < refusals) entry.state.refusals = refusals;
  entry.state.latest_ms = now;
  // The store's slot on this clock, and what follows it: a host that falls
  // back to its own tables goes on with the shared schedule instead of
  // starting one of its own with free refusals.
  const int64_t next = wait_ms < 0 ? now + rules.horizon_ms + 1
                                   : now + wait_ms + throttle_delay_ms(entry.state.refusals, rules);
  if (entry.state.next_ms < next) entry.state.next_ms = next;
}

int32_t throttle_tables_refusals(const char *key, const login_throttle_rules &rules) {
  const int64_t now = throttle_now_ms();
  std::lock_guard<std::mutex> guard(tables.lock);
  const key_entry *entry = existing_key(key);
  return entry ? throttle_refusals(entry->state, now, rules) : 0;
}
