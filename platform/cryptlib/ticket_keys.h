// The keys that seal a server context's session tickets. A ticket is
// sealed (AES-256-CBC, then HMAC-SHA-256) under the current key and names
// it; a new current key is drawn once the current one is a key lifetime
// old, and the one before stays accepted for one more lifetime, so a
// ticket is good for at least one lifetime and at most two. The keys live
// only in this process's memory and are wiped when replaced or dropped.
#pragma once

#include <openssl/evp.h>
#include <openssl/ssl.h>

#include <cstdint>
#include <mutex>

namespace cl32 {

struct ticket_key {
  unsigned char name[16];
  unsigned char cipher_key[32];
  unsigned char mac_key[32];
  int64_t born_ms = 0;  // on the monotonic clock
  bool present = false;
};

struct ticket_keys {
  ticket_keys() = default;
  ~ticket_keys();
  ticket_keys(const ticket_keys &) = delete;
  ticket_keys &operator=(const ticket_keys &) = delete;

  std::mutex lock;
  ticket_key current;
  ticket_key previous;
};

// The ticket callback of SSL_CTX_set_tlsext_ticket_key_evp_cb for a server
// context whose application data is its ticket_keys (ticket_keys_attach).
// Sealing: 1, or -1 when no key can be drawn (the session then gets no
// ticket). Opening: 1 for a ticket under the current key, 2 (accept and
// issue a fresh ticket) under the previous one, 0 for any other (a full
// handshake follows, as it does when a ticket cannot be opened).
int ticket_keys_callback(SSL *ssl, unsigned char *key_name, unsigned char *iv, EVP_CIPHER_CTX *cipher,
                         EVP_MAC_CTX *mac, int seal);

// Makes keys the sealer of ctx's tickets; keys must outlive ctx.
void ticket_keys_attach(SSL_CTX *ctx, ticket_keys *keys);

// The library-wide key lifetime in seconds (CRYPT_OPTION_TICKET_KEY_LIFETIME),
// read at every sealing and opening.
int option_ticket_key_lifetime();
void set_option_ticket_key_lifetime(int seconds);

}  // namespace cl32
