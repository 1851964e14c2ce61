#include "ticket_keys.h"

#include <atomic>
#include <chrono>
#include <cstring>

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>

namespace cl32 {

namespace {

// As long as the library's default session lifetime: a ticket then stays
// good for as long as the session it carries.
std::atomic<int> lifetime_seconds{7200};

int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void drop(ticket_key &key) {
  OPENSSL_cleanse(&key, sizeof key);
  key.present = false;
}

bool draw(ticket_key &key, int64_t now) {
  if (RAND_bytes(key.name, sizeof key.name) != 1 || RAND_bytes(key.cipher_key, sizeof key.cipher_key) != 1 ||
      RAND_bytes(key.mac_key, sizeof key.mac_key) != 1) {
    drop(key);
    return false;
  }
  key.born_ms = now;
  key.present = true;
  return true;
}

// Brings the pair up to date at `now`, with keys.lock held: a current key
// a lifetime old becomes the previous one, and a previous key two
// lifetimes old is dropped. False when no current key can be had.
bool rotate(ticket_keys &keys, int64_t now) {
  int64_t lifetime = static_cast<int64_t>(option_ticket_key_lifetime()) * 1000;
  if (keys.previous.present && now - keys.previous.born_ms >= 2 * lifetime) drop(keys.previous);
  if (keys.current.present && now - keys.current.born_ms >= lifetime) {
    drop(keys.previous);
    if (now - keys.current.born_ms < 2 * lifetime) std::memcpy(&keys.previous, &keys.current, sizeof keys.current);
    drop(keys.current);
  }
  return keys.current.present || draw(keys.current, now);
}

bool set_mac_key(EVP_MAC_CTX *mac, unsigned char *key, size_t size) {
  char digest[] = "SHA256";
  OSSL_PARAM params[] = {OSSL_PARAM_construct_octet_string(OSSL_MAC_PARAM_KEY, key, size),
                         OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0), OSSL_PARAM_construct_end()};
  return EVP_MAC_CTX_set_params(mac, params) == 1;
}

int seal(ticket_keys &keys, unsigned char *key_name, unsigned char *iv, EVP_CIPHER_CTX *cipher, EVP_MAC_CTX *mac) {
  std::lock_guard<std::mutex> guard(keys.lock);
  if (!rotate(keys, now_ms())) return -1;
  ticket_key &key = keys.current;
  if (RAND_bytes(iv, EVP_MAX_IV_LENGTH) != 1) return -1;
  std::memcpy(key_name, key.name, sizeof key.name);
  if (EVP_EncryptInit_ex(cipher, EVP_aes_256_cbc(), nullptr, key.cipher_key, iv) != 1) return -1;
  return set_mac_key(mac, key.mac_key, sizeof key.mac_key) ? 1 : -1;
}

int open(ticket_keys &keys, const unsigned char *key_name, unsigned char *iv, EVP_CIPHER_CTX *cipher,
         EVP_MAC_CTX *mac) {
  std::lock_guard<std::mutex> guard(keys.lock);
  rotate(keys, now_ms());
  bool current = keys.current.present && std::memcmp(key_name, keys.current.name, sizeof keys.current.name) == 0;
  bool previous = !current && keys.previous.present &&
                  std::memcmp(key_name, keys.previous.name, sizeof keys.previous.name) == 0;
  if (!current && !previous) return 0;
  ticket_key &key = current ? keys.current : keys.previous;
  // A ticket that cannot be opened costs a full handshake, never the session.
  if (EVP_DecryptInit_ex(cipher, EVP_aes_256_cbc(), nullptr, key.cipher_key, iv) != 1 ||
      !set_mac_key(mac, key.mac_key, sizeof key.mac_key))
    return 0;
  return current ? 1 : 2;
}

}  // namespace

ticket_keys::~ticket_keys() {
  drop(current);
  drop(previous);
}

int ticket_keys_callback(SSL *ssl, unsigned char *key_name, unsigned char *iv, EVP_CIPHER_CTX *cipher,
                         EVP_MAC_CTX *mac, int sealing) {
  auto *keys = static_cast<ticket_keys *>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl)));
  if (!keys) return sealing ? -1 : 0;
  return sealing ? seal(*keys, key_name, iv, cipher, mac) : open(*keys, key_name, iv, cipher, mac);
}

void ticket_keys_attach(SSL_CTX *ctx, ticket_keys *keys) {
  SSL_CTX_set_app_data(ctx, keys);
  SSL_CTX_set_tlsext_ticket_key_evp_cb(ctx, ticket_keys_callback);
}

int option_ticket_key_lifetime() { return lifetime_seconds.load(); }
void set_option_ticket_key_lifetime(int seconds) { lifetime_seconds.store(seconds); }

}  // namespace cl32
