/*
 * Checks a password against a stored text and makes new hashes in a scheme chosen at run time. A
 * check parts the text with split_scheme, sends it to crypt, Argon2, a digest routine or a plain
 * comparison, and then compares the cost of that work with what the configured scheme costs. Where
 * a refusal cost something else, password_hash_spend adds a hash against a dummy made by the same
 * path as real new hashes. The settings and counters are process-wide atomics, to be set before
 * password_hash_prepare if its dummy is to be the one later refusals use.
 */
#include "host/accounts/hashing/password_hash.h"

#include <crypt.h>
#include <string.h>
#include <sys/random.h>

#include <array>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <mutex>

#include "host/accounts/hashing/digest_schemes.h"
#include "host/accounts/hashing/hash_process.h"
#include "host/accounts/hashing/hash_request.h"

namespace {

// Selects the routine that checks a text. It says nothing of the algorithm inside a crypt text,
// which libxcrypt reads from the text's own "$...$" marker.
enum class check_kind { crypt, argon2i, argon2id, clear, digest };

struct scheme_name {
  const char *name;
  check_kind kind;
};

// The crypt names share one kind, so the name before a crypt text does not alter how it is
// checked. Digest names are absent here: split_scheme asks digest_scheme_find for them once this
// table has no match.
constexpr scheme_name stored_schemes[] = {
    {"CRYPT", check_kind::crypt},        {"SHA512-CRYPT", check_kind::crypt}, {"SHA256-CRYPT", check_kind::crypt},
    {"BLF-CRYPT", check_kind::crypt},    {"MD5-CRYPT", check_kind::crypt},    {"ARGON2I", check_kind::argon2i},
    {"ARGON2ID", check_kind::argon2id},  {"PLAIN", check_kind::clear},        {"CLEAR", check_kind::clear},
};

struct new_scheme_name {
  const char *name;
  new_hash_scheme scheme;
};

// Narrower than the table above: a scheme may be accepted for checking without being offered for
// new hashes.
constexpr new_scheme_name new_schemes[] = {
    {"YESCRYPT", new_hash_scheme::yescrypt},
    {"BLF-CRYPT", new_hash_scheme::blf_crypt},
    {"SHA512-CRYPT", new_hash_scheme::sha512_crypt},
    {"ARGON2ID", new_hash_scheme::argon2id},
};

constexpr size_t salt_bytes = 16;
// bcrypt's work factor for new hashes (2^10 rounds).
constexpr unsigned long bcrypt_cost = 10;

std::atomic<new_hash_scheme> configured{new_hash_scheme::yescrypt};
std::atomic<unsigned long> hashes_made{0};
// Raised by checks and spends, not by the making of new hashes, so it grows more slowly than
// hashes_made.
std::atomic<unsigned long> configured_hashes_made{0};
std::atomic<bool> upgrades{false};
std::atomic<bool> keep_schemes{false};

// Relaxed order is enough because the counters are plain tallies and no other data is published
// through them.
void count_hash() { hashes_made.fetch_add(1, std::memory_order_relaxed); }
void count_configured_hash() { configured_hashes_made.fetch_add(1, std::memory_order_relaxed); }

// The casts to unsigned char matter: toupper is undefined for a negative char, which a byte above
// 127 can be.
bool equal_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// For equal lengths the loop goes through every byte and gathers the differences with OR, so the
// time does not tell where the first mismatch lies. Different lengths are answered at once.
bool equal_in_constant_time(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  for (size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  return difference == 0;
}

// Splits "{NAME}rest" into its kind and rest; a text without a prefix is a
// crypt text. *digest (when given) gets the digest scheme of a digest kind.
// False for an unknown scheme.
bool split_scheme(std::string_view stored, check_kind *kind, std::string_view *rest, int *digest = nullptr) {
  *kind = check_kind::crypt;
  *rest = stored;
  if (stored.empty() || stored[0] != '{') return true;
  const size_t close = stored.find('}');
  // An opening brace that is never closed is an unusable text, not a crypt text, so no password
  // can match it.
  if (close == std::string_view::npos) return false;
  // For "{SSHA}abc" close is 5, the name is the 4 characters "SSHA" and the rest starts at 6,
  // "abc". The rest is a view into stored and lives no longer than it.
  const std::string_view name = stored.substr(1, close - 1);
  for (const scheme_name &s : stored_schemes)
    if (equal_nocase(name, s.name)) {
      *kind = s.kind;
      *rest = stored.substr(close + 1);
      return true;
    }
  const int found = digest_scheme_find(name);
  if (found < 0) return false;
  *kind = check_kind::digest;
  *rest = stored.substr(close + 1);
  if (digest) *digest = found;
  return true;
}

// What a hash costs is fixed by its kind and the text before its salt:
// "$y$j9T$", "$2y$10$", "$6$rounds=9000$", "$argon2id$v=19$m=19456,t=2,p=1$".
struct hash_cost {
  check_kind kind;
  std::string_view prefix;  // empty for a text without one (DES crypt)
};

// The cost of a stored text that split_scheme parted into kind and rest.
// bcrypt runs salt and hash together after its cost; every other '$' form
// ends in "$salt$hash".
hash_cost cost_of(check_kind kind, std::string_view rest) {
  // DES texts have no '$', so they get an empty prefix, which costs_as_configured never takes for
  // a match.
  if (rest.size() < 2 || rest[0] != '$') return {kind, {}};
  size_t end = std::string_view::npos;
  if (rest[1] == '2') {
    // In "$2y$10$saltandhash" the variant ends at 3 and the cost at 6, so the prefix is "$2y$10$".
    // Searching from the back would give too short a prefix, as no '$' parts salt from hash.
    const size_t variant_end = rest.find('$', 1);
    end = variant_end == std::string_view::npos ? variant_end : rest.find('$', variant_end + 1);
  } else {
    // In "$6$rounds=9000$salt$hash" the last '$' stands before the hash and the one before it ends
    // the prefix "$6$rounds=9000$". Without rounds the same steps give "$6$". A lone leading '$'
    // gives no prefix.
    const size_t last = rest.rfind('$');
    end = last == 0 ? std::string_view::npos : rest.rfind('$', last - 1);
  }
  return end == std::string_view::npos ? hash_cost{kind, {}} : hash_cost{kind, rest.substr(0, end + 1)};
}

// The text before the salt in the crypt setting libxcrypt makes for prefix
// and count.
std::string setting_prefix(const char *prefix, unsigned long count) {
  // A fixed salt will do, since the result is cut off before the salt and no password is ever
  // hashed with it.
  const char salt[salt_bytes] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  char setting[CRYPT_GENSALT_OUTPUT_SIZE];
  const char *made = crypt_gensalt_rn(prefix, count, salt, sizeof salt, setting, sizeof setting);
  // libxcrypt reports failure by null or by a text starting with '*'. Both become an empty prefix
  // here.
  const std::string_view text = made && made[0] != '*' ? made : "";
  // A setting has a salt but no hash yet, so its last '$' is already the end of the cost part.
  const size_t last = text.rfind('$');
  return last == std::string_view::npos ? std::string() : std::string(text.substr(0, last + 1));
}

// The cost of the hashes a scheme makes, its stand-in hash among them.
hash_cost cost_of_scheme(new_hash_scheme scheme) {
  // Built once, on first use, and kept for the life of the process, so the views handed out below
  // stay valid. The order must follow new_hash_scheme, whose value is the index; a new scheme
  // needs an entry here.
  static const std::array<std::string, 4> prefixes = [] {
    char argon2[96];
    std::snprintf(argon2, sizeof argon2, "$argon2id$v=19$m=%u,t=%u,p=%u$", static_cast<unsigned>(argon2_memory_kib),
                  static_cast<unsigned>(argon2_passes), static_cast<unsigned>(argon2_lanes));
    return std::array<std::string, 4>{setting_prefix("$y$", 0), setting_prefix("$2y$", bcrypt_cost),
                                      setting_prefix("$6$", 0), std::string(argon2)};
  }();
  const check_kind kind = scheme == new_hash_scheme::argon2id ? check_kind::argon2id : check_kind::crypt;
  return {kind, prefixes[static_cast<int>(scheme)]};
}

// True when a check against stored (parted into kind and rest) costs what a
// hash of the configured scheme costs.
bool costs_as_configured(check_kind kind, std::string_view rest) {
  const hash_cost stored = cost_of(kind, rest);
  const hash_cost wanted = cost_of_scheme(configured.load());
  // The test for an empty wanted prefix keeps a DES text, whose prefix is empty too, from passing
  // as configured when the setting could not be made.
  return stored.kind == wanted.kind && !wanted.prefix.empty() && stored.prefix == wanted.prefix;
}

// crypt_rn of password with setting into out (may be null). False on failure.
bool crypt_into(const char *password, const char *setting, std::string *out) {
  std::string answer;
  const bool ok = hash_process_run({hash_op::crypt, password, setting}, &answer);
  if (ok) count_hash();
  if (ok && out) *out = answer;
  // The answer is wiped on failure as well, and out is left as it was unless the hash succeeded.
  explicit_bzero(answer.data(), answer.size());
  return ok;
}

// Checks password against a crypt text; *hashed tells whether a hash was
// made (a locked text, or one crypt cannot use, makes none).
bool crypt_matches(const char *password, std::string_view stored, bool *hashed) {
  *hashed = false;
  // A text that fills CRYPT_OUTPUT_SIZE leaves no room for the terminator, so crypt cannot have
  // produced it.
  if (stored.empty() || stored[0] == '*' || stored[0] == '!' || stored.size() >= CRYPT_OUTPUT_SIZE) return false;
  const std::string setting(stored);
  std::string result;
  *hashed = crypt_into(password, setting.c_str(), &result);
  // The whole stored text served as the setting: crypt reads the algorithm, cost and salt from its
  // front, and the right password gives back the identical text.
  const bool same = *hashed && equal_in_constant_time(result, stored);
  explicit_bzero(result.data(), result.size());
  return same;
}

// Counted before the call, so a refusal counts just as a match does.
bool argon2_matches(const char *password, std::string_view stored, hash_op verify) {
  count_hash();
  return hash_process_run({verify, password, stored}, nullptr);
}

bool random_salt(unsigned char *bytes, size_t count) {
  // Fewer bytes than asked for count as failure, so a partly filled salt is never used.
  return getrandom(bytes, count, 0) == static_cast<ssize_t>(count);
}

bool crypt_new(const char *prefix, unsigned long count, const char *password, std::string &hash) {
  unsigned char salt[salt_bytes];
  if (!random_salt(salt, sizeof salt)) return false;
  char setting[CRYPT_GENSALT_OUTPUT_SIZE];
  const char *made =
      crypt_gensalt_rn(prefix, count, reinterpret_cast<const char *>(salt), sizeof salt, setting, sizeof setting);
  explicit_bzero(salt, sizeof salt);
  // The hash is made only from a setting that libxcrypt accepted.
  return made && made[0] != '*' && crypt_into(password, setting, &hash);
}

bool argon2id_new(const char *password, std::string &hash) {
  unsigned char salt[salt_bytes];
  if (!random_salt(salt, sizeof salt)) return false;
  count_hash();
  std::string encoded;
  // The third field carries the raw salt bytes here, where a verify passes the stored text. Its
  // length is given explicitly because a random salt may contain zero bytes.
  const bool ok = hash_process_run(
      {hash_op::argon2id_new, password, std::string_view(reinterpret_cast<const char *>(salt), sizeof salt)}, &encoded);
  explicit_bzero(salt, sizeof salt);
  if (ok) hash = encoded;
  return ok;
}

// The dummy that refusals without a real hash are checked against: one hash
// per scheme of random bytes, made once, so nobody knows a password that
// matches it.
const std::string &stand_in_hash(new_hash_scheme scheme) {
  // One flag and one text per scheme, indexed by the enum's value, so both sizes must grow with
  // new_hash_scheme. Concurrent first callers wait for the one making the hash. An empty text
  // means that it could not be made.
  static std::once_flag made[4];
  static std::string hashes[4];
  const int i = static_cast<int>(scheme);
  std::call_once(made[i], [&] {
    unsigned char bytes[24];
    char password[2 * sizeof bytes + 1];
    if (!random_salt(bytes, sizeof bytes)) bytes[0] = 1;
    // Each byte becomes two hex digits, and the next round overwrites the terminator: 24 bytes
    // give 48 characters and one final zero.
    for (size_t k = 0; k < sizeof bytes; ++k) std::snprintf(password + 2 * k, 3, "%02x", bytes[k]);
    password_hash_new_in(scheme, password, hashes[i]);
    explicit_bzero(password, sizeof password);
  });
  return hashes[i];
}

}  // namespace

bool password_scheme_parse(std::string_view name, new_hash_scheme *scheme) {
  // Takes "{ARGON2ID}" as "ARGON2ID". The size test keeps a single brace from counting as both
  // ends.
  if (name.size() >= 2 && name.front() == '{' && name.back() == '}') name = name.substr(1, name.size() - 2);
  for (const new_scheme_name &s : new_schemes)
    if (equal_nocase(name, s.name)) {
      *scheme = s.scheme;
      return true;
    }
  return false;
}

void password_hash_set_scheme(new_hash_scheme scheme) { configured.store(scheme); }
new_hash_scheme password_hash_scheme() { return configured.load(); }

bool password_hash_new(const char *password, std::string &hash) {
  return password_hash_new_in(configured.load(), password, hash);
}

bool password_hash_new_in(new_hash_scheme scheme, const char *password, std::string &hash) {
  // Built aside so that hash keeps its old value when anything fails.
  std::string made;
  bool ok = false;
  switch (scheme) {
    case new_hash_scheme::yescrypt:
      // A count of 0 asks libxcrypt for its default cost.
      ok = crypt_new("$y$", 0, password, made);
      break;
    case new_hash_scheme::blf_crypt:
      ok = crypt_new("$2y$", bcrypt_cost, password, made);
      if (ok) made.insert(0, "{BLF-CRYPT}");
      break;
    case new_hash_scheme::sha512_crypt:
      ok = crypt_new("$6$", 0, password, made);
      if (ok) made.insert(0, "{SHA512-CRYPT}");
      break;
    case new_hash_scheme::argon2id:
      ok = argon2id_new(password, made);
      if (ok) made.insert(0, "{ARGON2ID}");
      break;
  }
  if (ok) hash = made;
  return ok;
}

bool password_hash_is_clear(std::string_view stored) {
  check_kind kind;
  std::string_view rest;
  return split_scheme(stored, &kind, &rest) && kind == check_kind::clear;
}

void password_hash_set_upgrade(bool on) { upgrades.store(on); }
bool password_hash_upgrade_on() { return upgrades.load(); }

bool password_hash_wants_upgrade(std::string_view stored) {
  check_kind kind = check_kind::crypt;
  std::string_view rest;
  if (!upgrades.load() || stored.empty() || !split_scheme(stored, &kind, &rest)) return false;
  if (kind == check_kind::clear || kind == check_kind::digest) return true;
  if (kind != check_kind::crypt) return false;  // Argon2
  // "$2" without a closing '$' covers all bcrypt variants, such as "$2a$" and "$2y$".
  constexpr std::string_view adaptive[] = {"$y$", "$gy$", "$7$", "$2"};
  for (const std::string_view prefix : adaptive)
    if (rest.substr(0, prefix.size()) == prefix) return false;
  // With SHA512-CRYPT configured, a "$6$" text stays whatever its rounds; otherwise it is replaced
  // like the other fast schemes.
  return !(rest.substr(0, 3) == "$6$" && configured.load() == new_hash_scheme::sha512_crypt);
}

bool password_hash_matches(const char *password, std::string_view stored) {
  check_kind kind = check_kind::crypt;
  std::string_view rest;
  bool matched = false;
  bool hashed = false;
  int digest = -1;
  if (split_scheme(stored, &kind, &rest, &digest)) {
    switch (kind) {
      case check_kind::digest:
        matched = digest_scheme_matches(digest, password, rest, &hashed);
        if (hashed) count_hash();
        break;
      case check_kind::crypt:
        matched = crypt_matches(password, rest, &hashed);
        break;
      case check_kind::argon2i:
        matched = argon2_matches(password, rest, hash_op::argon2i_verify);
        hashed = true;
        break;
      case check_kind::argon2id:
        matched = argon2_matches(password, rest, hash_op::argon2id_verify);
        hashed = true;
        break;
      case check_kind::clear:
        matched = equal_in_constant_time(password, rest);
        break;
    }
  }
  // A digest or Argon2i text can never pass, as cost_of_scheme yields only crypt or Argon2id. With
  // "$2y$10$" configured, a refused "$2y$05$" text costs two hashes and a matching one only its
  // own.
  const bool as_configured = hashed && costs_as_configured(kind, rest);
  if (as_configured) count_configured_hash();
  // No hash made at all, or a refusal whose hash cost other than the
  // configured scheme's (a cheaper scheme, a lower cost): the stand-in hash
  // as well, so that the refusal costs no less than an unknown name's.
  if (!hashed || (!matched && !as_configured)) password_hash_spend(password);
  return matched;
}

void password_hash_set_keep(bool on) { keep_schemes.store(on); }
bool password_hash_keep_on() { return keep_schemes.load(); }

bool password_hash_new_like(std::string_view stored, const char *password, std::string &hash) {
  check_kind kind = check_kind::crypt;
  std::string_view rest;
  int digest = -1;
  if (!keep_schemes.load() || stored.empty() || !split_scheme(stored, &kind, &rest, &digest))
    return password_hash_new(password, hash);
  // What split_scheme cut off, "{BLF-CRYPT}" for instance, or nothing for a bare crypt text. It
  // goes back in front of the new hash unchanged.
  const std::string prefix(stored.substr(0, stored.size() - rest.size()));
  std::string made;
  switch (kind) {
    case check_kind::digest:
      return digest_scheme_new_like(digest, rest, password, hash);
    case check_kind::argon2i:
    case check_kind::argon2id:
      // Argon2i moves to Argon2id, so the old prefix is not reused: password_hash_new_in writes
      // the one that fits.
      return password_hash_new_in(new_hash_scheme::argon2id, password, hash);
    case check_kind::crypt: {
      bool ok = false;
      bool known = true;
      if (rest.substr(0, 3) == "$y$") {
        ok = crypt_new("$y$", 0, password, made);
      } else if (rest.substr(0, 3) == "$6$" || rest.substr(0, 3) == "$5$") {
        // Copied into a string because crypt_new needs a terminated text, which a piece of a view
        // is not.
        ok = crypt_new(std::string(rest.substr(0, 3)).c_str(), 0, password, made);
      } else if (rest.size() > 6 && rest.substr(0, 2) == "$2" && rest[3] == '$' && std::isdigit(rest[4]) &&
                 std::isdigit(rest[5])) {
        // "$2a$12$" gives 1 * 10 + 2 = 12, which is kept; "$2y$05$" gives 5 and is raised to 10.
        // The size test above covers the index 5 read here. The new text is "$2y$" whatever the
        // variant was.
        const unsigned long cost = static_cast<unsigned long>((rest[4] - '0') * 10 + (rest[5] - '0'));
        ok = crypt_new("$2y$", cost > bcrypt_cost ? cost : bcrypt_cost, password, made);
      } else {
        known = false;  // DES, MD5-CRYPT and the like are not made again
      }
      // Only an unknown form falls through to the configured scheme. A known one that failed
      // returns false below, with hash untouched.
      if (!known) break;
      if (ok) hash = prefix + made;
      explicit_bzero(made.data(), made.size());
      return ok;
    }
    case check_kind::clear:
      break;  // clear text is never written
  }
  return password_hash_new(password, hash);
}

bool password_hash_prepare() { return !stand_in_hash(configured.load()).empty(); }

unsigned long password_hash_count() { return hashes_made.load(std::memory_order_relaxed); }

unsigned long password_hash_configured_count() { return configured_hashes_made.load(std::memory_order_relaxed); }

void password_hash_spend(const char *password) {
  // A null password is hashed as an empty one, so the cost is still paid.
  if (!password) password = "";
  const std::string &hash = stand_in_hash(configured.load());
  check_kind kind;
  std::string_view rest;
  // Without a dummy there is nothing to hash against, and neither counter moves.
  if (hash.empty() || !split_scheme(hash, &kind, &rest)) return;
  if (kind == check_kind::argon2id) {
    argon2_matches(password, rest, hash_op::argon2id_verify);
    // The dummy has the configured parameters by construction, so no cost comparison is needed.
    // The verdict is dropped, as only the work counts.
    count_configured_hash();
  } else if (crypt_into(password, std::string(rest).c_str(), nullptr)) {
    count_configured_hash();
  }
}
