/*
 * Recognises, checks and creates password hashes built from message digests, driven by one table
 * of schemes. digest_scheme_find turns a prefix into a number that packs a table row with the
 * encoding the name asked for, and the other two public functions unpack it. Checking decodes and
 * validates the body before it computes a digest, then compares in constant time. Creating draws a
 * fresh salt, moves an unsalted scheme to its salted counterpart and writes the layout that
 * checking reads. Calls share no mutable state here.
 */
#include "host/accounts/hashing/digest_schemes.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <string.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <vector>

namespace {

enum class family { plain, salted, pbkdf2, scram };
enum class encoding { base64, hex };

struct digest_row {
  const char *name;
  family kind;
  const char *digest;      // OpenSSL's name of the digest
  encoding usual;          // the encoding without a suffix
  const char *salted_row;  // the scheme a change writes in its place
};

// A row's index is part of the scheme number. salted_row must itself name a row of this table
// whose kind is not plain, or digest_scheme_new_like fails; rows that already use a salt name
// themselves.
constexpr digest_row rows[] = {
    {"SHA", family::plain, "SHA1", encoding::base64, "SSHA"},
    {"SHA1", family::plain, "SHA1", encoding::base64, "SSHA"},
    {"SHA256", family::plain, "SHA256", encoding::base64, "SSHA256"},
    {"SHA512", family::plain, "SHA512", encoding::base64, "SSHA512"},
    {"LDAP-MD5", family::plain, "MD5", encoding::base64, "SMD5"},
    {"PLAIN-MD5", family::plain, "MD5", encoding::hex, "SMD5"},
    {"SSHA", family::salted, "SHA1", encoding::base64, "SSHA"},
    {"SSHA256", family::salted, "SHA256", encoding::base64, "SSHA256"},
    {"SSHA512", family::salted, "SHA512", encoding::base64, "SSHA512"},
    {"SMD5", family::salted, "MD5", encoding::base64, "SMD5"},
    {"PBKDF2", family::pbkdf2, "SHA1", encoding::hex, "PBKDF2"},
    {"SCRAM-SHA-1", family::scram, "SHA1", encoding::base64, "SCRAM-SHA-1"},
    {"SCRAM-SHA-256", family::scram, "SHA256", encoding::base64, "SCRAM-SHA-256"},
};
constexpr int row_count = static_cast<int>(sizeof rows / sizeof rows[0]);

// A scheme number is a row and how its encoding was named: 0 not at all,
// 1 base64, 2 hex.
constexpr int named_none = 0, named_base64 = 1, named_hex = 2;

constexpr size_t new_salt_bytes = 16;
constexpr unsigned long pbkdf2_default_rounds = 5000;
constexpr unsigned long scram_default_rounds = 4096;
// Rounds beyond this are refused: a check must not cost seconds.
constexpr unsigned long max_rounds = 1000000;
constexpr size_t max_salt_bytes = 256;

bool equal_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // The casts keep bytes above 127 from reaching std::toupper as negative values, which would be
  // undefined.
  for (size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

int row_named(std::string_view name) {
  for (int i = 0; i < row_count; ++i)
    if (equal_nocase(name, rows[i].name)) return i;
  return -1;
}

// Undoes the packing row * 4 + named. 34 is row 8 (SSHA512) with 2, so hex; 32 is the same row
// with nothing named, so its usual base64.
encoding encoding_of(int scheme) {
  const int named = scheme % 4;
  if (named == named_base64) return encoding::base64;
  if (named == named_hex) return encoding::hex;
  return rows[scheme / 4].usual;
}

// Wipes a byte buffer on every way out.
struct wiped_bytes {
  std::vector<unsigned char> bytes;
  explicit wiped_bytes(size_t n = 0) : bytes(n) {}
  ~wiped_bytes() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

// Strict base64 (padded, standard alphabet) into out. False otherwise.
bool base64_decode(std::string_view text, std::vector<unsigned char> &out) {
  if (text.empty() || text.size() % 4 != 0) return false;
  size_t padding = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '=') {
      // '=' may stand only in the last two places, and the next branch refuses anything but
      // another '=' after it: "QUI=" passes, "QU=I" does not.
      if (i + 2 < text.size()) return false;
      ++padding;
    } else if (padding || !(std::isalnum(c) || c == '+' || c == '/')) {
      return false;
    }
  }
  out.assign(text.size() / 4 * 3, 0);
  const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char *>(text.data()),
                                static_cast<int>(text.size()));
  // EVP_DecodeBlock decodes '=' as zero bits and counts them in its result. "QUI=" gives 3, and
  // taking off the 1 pad leaves the 2 real bytes.
  if (n < 0 || static_cast<size_t>(n) < padding) return false;
  out.resize(static_cast<size_t>(n) - padding);
  return true;
}

std::string base64_encode(const unsigned char *bytes, size_t count) {
  // The extra byte takes the NUL that EVP_EncodeBlock writes after the text. 16 bytes need 4 * 6 +
  // 1 = 25, cut back to 24 characters below; a failed call gives an empty string.
  std::string text(4 * ((count + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(text.data()), bytes, static_cast<int>(count));
  text.resize(n < 0 ? 0 : static_cast<size_t>(n));
  return text;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool hex_decode(std::string_view text, std::vector<unsigned char> &out) {
  if (text.empty() || text.size() % 2 != 0) return false;
  out.assign(text.size() / 2, 0);
  for (size_t i = 0; i < out.size(); ++i) {
    const int high = hex_value(text[2 * i]), low = hex_value(text[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    out[i] = static_cast<unsigned char>(high << 4 | low);
  }
  return true;
}

std::string hex_encode(const unsigned char *bytes, size_t count) {
  std::string text;
  char pair[3];
  for (size_t i = 0; i < count; ++i) {
    std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
    text += pair;
  }
  return text;
}

bool decode(encoding e, std::string_view text, std::vector<unsigned char> &out) {
  return e == encoding::hex ? hex_decode(text, out) : base64_decode(text, out);
}

std::string encode(encoding e, const std::vector<unsigned char> &bytes) {
  return e == encoding::hex ? hex_encode(bytes.data(), bytes.size()) : base64_encode(bytes.data(), bytes.size());
}

// Takes the same time wherever the first difference lies. Both buffers must hold n bytes, so
// callers check the stored length first.
bool same_bytes(const unsigned char *a, const unsigned char *b, size_t n) { return CRYPTO_memcmp(a, b, n) == 0; }

// digest(password || salt) into out, which gets the digest's size.
bool digest_of(const EVP_MD *md, const char *password, const unsigned char *salt, size_t salt_len,
               std::vector<unsigned char> &out) {
  EVP_MD_CTX *ctx = EVP_MD_CTX_new();
  unsigned int len = 0;
  // out is sized before the digest is written into it, and len must then agree. With a salt_len of
  // 0 the salt pointer may be one past the end of the caller's buffer, so that update is skipped.
  out.assign(static_cast<size_t>(EVP_MD_get_size(md)), 0);
  const bool ok = ctx && EVP_DigestInit_ex(ctx, md, nullptr) == 1 &&
                  EVP_DigestUpdate(ctx, password, strlen(password)) == 1 &&
                  (salt_len == 0 || EVP_DigestUpdate(ctx, salt, salt_len) == 1) &&
                  EVP_DigestFinal_ex(ctx, out.data(), &len) == 1 && len == out.size();
  EVP_MD_CTX_free(ctx);
  return ok;
}

// The size of out on entry decides how many key bytes are derived, so callers set it beforehand.
// Rounds are at most max_rounds by then, so the cast to int loses nothing.
bool pbkdf2(const EVP_MD *md, const char *password, const unsigned char *salt, size_t salt_len, unsigned long rounds,
            std::vector<unsigned char> &out) {
  return PKCS5_PBKDF2_HMAC(password, static_cast<int>(strlen(password)), salt, static_cast<int>(salt_len),
                           static_cast<int>(rounds), md, static_cast<int>(out.size()), out.data()) == 1;
}

// The whole text must be digits: from_chars takes no leading space or sign, and stop == end
// refuses a tail. "4096" passes; "0", "4096x" and "1000001" do not. *rounds may have changed even
// on failure.
bool parse_rounds(std::string_view text, unsigned long *rounds) {
  const char *end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, *rounds);
  return !text.empty() && error == std::errc() && stop == end && *rounds >= 1 && *rounds <= max_rounds;
}

// Splits text at every sep into at most n parts; false unless exactly n.
bool split(std::string_view text, char sep, std::string_view *parts, size_t n) {
  // The last part takes all that remains, and the final test refuses it if it still holds sep.
  // With n = 5, "$1$ab$5000$ff" gives "", "1", "ab", "5000" and "ff". The parts are views into
  // text and own nothing.
  for (size_t i = 0; i < n; ++i) {
    const size_t at = i + 1 == n ? std::string_view::npos : text.find(sep);
    if (i + 1 < n && at == std::string_view::npos) return false;
    parts[i] = text.substr(0, at);
    text = at == std::string_view::npos ? std::string_view() : text.substr(at + 1);
  }
  return parts[n - 1].find(sep) == std::string_view::npos;
}

bool plain_or_salted_matches(const digest_row &row, encoding e, const char *password, std::string_view body,
                             bool *hashed) {
  const EVP_MD *md = EVP_get_digestbyname(row.digest);
  std::vector<unsigned char> stored;
  if (!md || !decode(e, body, stored)) return false;
  const size_t size = static_cast<size_t>(EVP_MD_get_size(md));
  const bool salted = row.kind == family::salted;
  // A salted body is the digest followed by 1 to 256 salt bytes, a plain one the digest alone. An
  // SSHA body with a 16-byte salt decodes to 36 bytes: the first 20 are compared, the last 16 are
  // hashed after the password.
  if (salted ? stored.size() <= size || stored.size() > size + max_salt_bytes : stored.size() != size) return false;
  wiped_bytes made;
  *hashed = digest_of(md, password, stored.data() + size, stored.size() - size, made.bytes);
  return *hashed && same_bytes(made.bytes.data(), stored.data(), size);
}

// "$1$SALT$ROUNDS$HEX": PBKDF2-HMAC-SHA1 of the salt text, 20 bytes.
bool pbkdf2_matches(const char *password, std::string_view body, bool *hashed) {
  std::string_view parts[5];
  unsigned long rounds = 0;
  std::vector<unsigned char> stored;
  // The body starts with '$', so its first part must be empty. The salt is used as the characters
  // it is written in, undecoded, and the key must be 40 hex digits, which make 20 bytes.
  if (!split(body, '$', parts, 5) || !parts[0].empty() || parts[1] != "1" || parts[2].empty() ||
      parts[2].size() > max_salt_bytes || !parse_rounds(parts[3], &rounds) || !hex_decode(parts[4], stored) ||
      stored.size() != 20)
    return false;
  wiped_bytes made(stored.size());
  *hashed = pbkdf2(EVP_sha1(), password, reinterpret_cast<const unsigned char *>(parts[2].data()), parts[2].size(),
                   rounds, made.bytes);
  return *hashed && same_bytes(made.bytes.data(), stored.data(), stored.size());
}

// SCRAM's keys from password: StoredKey = H(HMAC(SaltedPassword, "Client
// Key")), ServerKey = HMAC(SaltedPassword, "Server Key").
bool scram_keys(const EVP_MD *md, const char *password, const std::vector<unsigned char> &salt, unsigned long rounds,
                std::vector<unsigned char> &stored_key, std::vector<unsigned char> &server_key) {
  const size_t size = static_cast<size_t>(EVP_MD_get_size(md));
  wiped_bytes salted(size), client(size);
  unsigned int len = 0;
  // Both outputs get their full size before anything can fail, so a caller may wipe size bytes of
  // each even after a false return.
  stored_key.assign(size, 0);
  server_key.assign(size, 0);
  if (!pbkdf2(md, password, salt.data(), salt.size(), rounds, salted.bytes)) return false;
  // sizeof counts the terminating NUL, which is not part of the HMAC message, hence the - 1 in
  // both calls.
  static constexpr char client_text[] = "Client Key", server_text[] = "Server Key";
  if (!HMAC(md, salted.bytes.data(), static_cast<int>(size), reinterpret_cast<const unsigned char *>(client_text),
            sizeof client_text - 1, client.bytes.data(), &len) ||
      len != size)
    return false;
  if (!HMAC(md, salted.bytes.data(), static_cast<int>(size), reinterpret_cast<const unsigned char *>(server_text),
            sizeof server_text - 1, server_key.data(), &len) ||
      len != size)
    return false;
  return EVP_Digest(client.bytes.data(), size, stored_key.data(), &len, md, nullptr) == 1 && len == size;
}

// "ITERATIONS,SALT,STORED-KEY,SERVER-KEY", the last three in base64.
bool scram_matches(const digest_row &row, const char *password, std::string_view body, bool *hashed) {
  const EVP_MD *md = EVP_get_digestbyname(row.digest);
  std::string_view parts[4];
  unsigned long rounds = 0;
  std::vector<unsigned char> salt, stored_key, server_key;
  // Each field is checked before scram_keys runs, so a malformed body costs no key derivation and
  // leaves *hashed false, as digest_scheme_matches set it.
  if (!md || !split(body, ',', parts, 4) || !parse_rounds(parts[0], &rounds) || !base64_decode(parts[1], salt) ||
      salt.size() > max_salt_bytes || !base64_decode(parts[2], stored_key) || !base64_decode(parts[3], server_key))
    return false;
  const size_t size = static_cast<size_t>(EVP_MD_get_size(md));
  if (stored_key.size() != size || server_key.size() != size) return false;
  std::vector<unsigned char> made_stored, made_server;
  *hashed = scram_keys(md, password, salt, rounds, made_stored, made_server);
  // The single & runs both comparisons even when the first fails, so the time does not show which
  // key differed. The && before it skips them when no keys were made.
  const bool same = *hashed && same_bytes(made_stored.data(), stored_key.data(), size) &
                                   same_bytes(made_server.data(), server_key.data(), size);
  OPENSSL_cleanse(made_stored.data(), size);
  OPENSSL_cleanse(made_server.data(), size);
  return same;
}

// The rounds a body of a PBKDF2 or SCRAM row holds, 0 when none can be read.
unsigned long rounds_in(family kind, std::string_view body) {
  // Five parts are enough for either layout; SCRAM fills four. A count above max_rounds also reads
  // as 0, and the std::max in digest_scheme_new_like then picks the default.
  std::string_view parts[5];
  unsigned long rounds = 0;
  if (kind == family::pbkdf2 && split(body, '$', parts, 5) && parse_rounds(parts[3], &rounds)) return rounds;
  if (kind == family::scram && split(body, ',', parts, 4) && parse_rounds(parts[0], &rounds)) return rounds;
  return 0;
}

// Characters of a PBKDF2 salt text: the crypt alphabet, no '$'.
constexpr char salt_alphabet[] = "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

}  // namespace

int digest_scheme_find(std::string_view name) {
  int named = named_none;
  const size_t dot = name.rfind('.');
  if (dot != std::string_view::npos) {
    const std::string_view suffix = name.substr(dot + 1);
    if (equal_nocase(suffix, "b64") || equal_nocase(suffix, "base64"))
      named = named_base64;
    else if (equal_nocase(suffix, "hex"))
      named = named_hex;
    else
      return -1;
    name = name.substr(0, dot);
  }
  const int row = row_named(name);
  if (row < 0) return -1;
  const family kind = rows[row].kind;
  // The fields of PBKDF2 and SCRAM bodies have fixed encodings, so a suffix on those names is
  // refused rather than ignored.
  if (named != named_none && kind != family::plain && kind != family::salted) return -1;
  // "SSHA512.hex" becomes 8 * 4 + 2 = 34 and "PLAIN-MD5" 5 * 4 + 0 = 20.
  return row * 4 + named;
}

bool digest_scheme_matches(int scheme, const char *password, std::string_view body, bool *hashed) {
  *hashed = false;
  // -1 / 4 is 0 in C++, so without its own test the -1 of an unknown name would be taken for the
  // first row.
  if (scheme < 0 || scheme / 4 >= row_count || !password) return false;
  const digest_row &row = rows[scheme / 4];
  switch (row.kind) {
    case family::plain:
    case family::salted:
      return plain_or_salted_matches(row, encoding_of(scheme), password, body, hashed);
    case family::pbkdf2:
      return pbkdf2_matches(password, body, hashed);
    case family::scram:
      return scram_matches(row, password, body, hashed);
  }
  return false;
}

bool digest_scheme_new_like(int scheme, std::string_view body, const char *password, std::string &hash) {
  if (scheme < 0 || scheme / 4 >= row_count || !password) return false;
  const digest_row &from = rows[scheme / 4];
  const int target = row_named(from.salted_row);
  if (target < 0) return false;
  const digest_row &row = rows[target];
  const EVP_MD *md = EVP_get_digestbyname(row.digest);
  unsigned char salt[new_salt_bytes];
  if (!md || RAND_bytes(salt, sizeof salt) != 1) return false;
  std::string made = std::string("{") + row.name;
  bool ok = false;
  if (row.kind == family::salted) {
    const int named = scheme % 4;
    // A suffix is carried over only if the old prefix had one; otherwise the new row's usual
    // encoding applies. {PLAIN-MD5} becomes {SMD5} in base64, {PLAIN-MD5.HEX} becomes {SMD5.HEX}.
    made += named == named_hex ? ".HEX}" : named == named_base64 ? ".B64}" : "}";
    const encoding e = named == named_hex ? encoding::hex : named == named_base64 ? encoding::base64 : row.usual;
    wiped_bytes bytes;
    ok = digest_of(md, password, salt, sizeof salt, bytes.bytes);
    // The salt goes after the digest because plain_or_salted_matches splits the bytes at the
    // digest's size.
    bytes.bytes.insert(bytes.bytes.end(), salt, salt + sizeof salt);
    if (ok) made += encode(e, bytes.bytes);
  } else if (row.kind == family::pbkdf2) {
    // A body with 20000 rounds keeps them, one with 1000 is raised to 5000.
    const unsigned long rounds = std::max(rounds_in(from.kind, body), pbkdf2_default_rounds);
    std::string salt_text;
    // Without its NUL the alphabet has 64 characters, and 256 is a multiple of 64, so the modulo
    // favours none of them.
    for (const unsigned char b : salt) salt_text += salt_alphabet[b % (sizeof salt_alphabet - 1)];
    wiped_bytes key(20);
    ok = pbkdf2(md, password, reinterpret_cast<const unsigned char *>(salt_text.data()), salt_text.size(), rounds,
                key.bytes);
    if (ok) made.append("}$1$").append(salt_text).append("$").append(std::to_string(rounds)).append("$").append(
        hex_encode(key.bytes.data(), 20));
  } else if (row.kind == family::scram) {
    const unsigned long rounds = std::max(rounds_in(from.kind, body), scram_default_rounds);
    // SCRAM derives from the raw salt bytes and stores them in base64, whereas PBKDF2 above
    // derives from the salt's text.
    const std::vector<unsigned char> salt_bytes(salt, salt + sizeof salt);
    std::vector<unsigned char> stored_key, server_key;
    ok = scram_keys(md, password, salt_bytes, rounds, stored_key, server_key);
    if (ok) {
      made.append("}").append(std::to_string(rounds)).append(",").append(base64_encode(salt, sizeof salt));
      made.append(",").append(base64_encode(stored_key.data(), stored_key.size()));
      made.append(",").append(base64_encode(server_key.data(), server_key.size()));
    }
  }
  OPENSSL_cleanse(salt, sizeof salt);
  // The caller's string is assigned only on success, so a failure leaves it as it was.
  if (ok) hash = made;
  return ok;
}
