/*
 * Makes and checks a keyed proof held in the caller's memory. Proving and checking run the same
 * computation over name, stored hash and password, so a change in one of them voids the proof. The
 * calls share only the process's key, made on first use.
 */
#include "host/accounts/account_block.h"

#include <openssl/crypto.h>
#include <openssl/hmac.h>
#include <string.h>
#include <sys/random.h>

#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>

namespace {

// Seven characters and the closing NUL fill all eight bytes.
constexpr char block_tag[8] = "HWACCT1";
constexpr size_t mac_size = 32;

struct block_layout {
  char tag[8];
  unsigned char mac[mac_size];
};
static_assert(sizeof(block_layout) <= account_block_size);

const unsigned char *mac_key() {
  static unsigned char key[32];
  static std::once_flag made;
  std::call_once(made, [] {
    // A short or failed read ends the process rather than leave a predictable key.
    if (getrandom(key, sizeof key, 0) != static_cast<ssize_t>(sizeof key)) std::abort();
  });
  return key;
}

// The length in front keeps field boundaries in the MAC: without it "ab", "c" and "a", "bc" would
// give the same message.
void append_field(std::string &message, std::string_view field) {
  const uint32_t length = static_cast<uint32_t>(field.size());
  message.append(reinterpret_cast<const char *>(&length), sizeof length);
  message.append(field);
}

bool compute_mac(std::string_view name, std::string_view stored, std::string_view password,
                 unsigned char mac[mac_size]) {
  std::string message;
  // Twelve is three 4-byte lengths. With the room reserved, no reallocation leaves a copy of the
  // password behind that the cleanse below would miss.
  message.reserve(name.size() + stored.size() + password.size() + 12);
  append_field(message, name);
  append_field(message, stored);
  append_field(message, password);
  unsigned int length = 0;
  const bool ok = HMAC(EVP_sha256(), mac_key(), 32, reinterpret_cast<const unsigned char *>(message.data()),
                       message.size(), mac, &length) != nullptr &&
                  length == mac_size;
  OPENSSL_cleanse(message.data(), message.size());
  return ok;
}

}  // namespace

void account_block_clear(void *block) { std::memset(block, 0, account_block_size); }

void account_block_prove(void *block, std::string_view name, std::string_view stored, std::string_view password) {
  // Cleared first, so that a failed HMAC leaves no earlier proof standing.
  account_block_clear(block);
  block_layout layout{};
  if (!compute_mac(name, stored, password, layout.mac)) return;
  std::memcpy(layout.tag, block_tag, sizeof block_tag);
  std::memcpy(block, &layout, sizeof layout);
  OPENSSL_cleanse(&layout, sizeof layout);
}

bool account_block_proves(const void *block, std::string_view name, std::string_view stored,
                          std::string_view password) {
  block_layout layout;
  std::memcpy(&layout, block, sizeof layout);
  if (std::memcmp(layout.tag, block_tag, sizeof block_tag) != 0) return false;
  unsigned char expected[mac_size];
  // CRYPTO_memcmp takes the same time wherever the bytes differ.
  const bool same = compute_mac(name, stored, password, expected) && CRYPTO_memcmp(expected, layout.mac, mac_size) == 0;
  OPENSSL_cleanse(expected, sizeof expected);
  return same;
}
