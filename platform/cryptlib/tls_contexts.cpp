#include "tls_contexts.h"

#include <sys/stat.h>

#include <cstdlib>
#include <mutex>

#include <openssl/err.h>
#include <openssl/x509.h>

#include "object_kinds.h"

namespace cl32 {

std::atomic<int> live_tls_contexts{0};
std::atomic<int> live_key_contexts{0};

namespace {

std::atomic<bool> session_tickets{true};

struct client_tls_context {
  ssl_ctx_ptr ctx;
  live_mark alive{live_tls_contexts};
};

// What the system's trust store is just now: where OpenSSL looks for it
// and what is there. A verifying context is built again when it changes,
// so a certificate authority added while the library runs is trusted by
// the next connection.
struct trust_store_stamp {
  std::string file, dir;
  struct stat file_status {}, dir_status {};
  bool file_found = false, dir_found = false;
};

bool same_status(const struct stat &a, const struct stat &b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

bool same_store(const trust_store_stamp &a, const trust_store_stamp &b) {
  return a.file == b.file && a.dir == b.dir && a.file_found == b.file_found && a.dir_found == b.dir_found &&
         (!a.file_found || same_status(a.file_status, b.file_status)) &&
         (!a.dir_found || same_status(a.dir_status, b.dir_status));
}

trust_store_stamp trust_store_now() {
  trust_store_stamp stamp;
  const char *file = std::getenv(X509_get_default_cert_file_env());
  const char *dir = std::getenv(X509_get_default_cert_dir_env());
  stamp.file = file ? file : X509_get_default_cert_file();
  stamp.dir = dir ? dir : X509_get_default_cert_dir();
  stamp.file_found = stat(stamp.file.c_str(), &stamp.file_status) == 0;
  stamp.dir_found = stat(stamp.dir.c_str(), &stamp.dir_status) == 0;
  return stamp;
}

std::mutex client_lock;
std::shared_ptr<SSL_CTX> client_contexts[2];  // [0] leaves the check to the caller, [1] verifies
trust_store_stamp client_trust_store;          // what client_contexts[1] was built from

SSL_CTX *new_context(const SSL_METHOD *method) {
  SSL_CTX *ctx = SSL_CTX_new(method);
  if (!ctx) return nullptr;
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  // A session waiting for its peer's next line holds no record buffers:
  // most of a PopPass session's life is such a wait.
  SSL_CTX_set_mode(ctx, SSL_MODE_RELEASE_BUFFERS);
  return ctx;
}

// The server context for key, or null with the reason.
std::shared_ptr<server_tls_context> build_server_context(context_object &key, std::string *why) {
  auto made = std::make_shared<server_tls_context>();
  made->ctx.reset(new_context(TLS_server_method()));
  SSL_CTX *ctx = made->ctx.get();
  if (!ctx) {
    *why = "out of memory";
    return nullptr;
  }
  if (SSL_CTX_use_certificate(ctx, key.certificate.get()) != 1 || SSL_CTX_use_PrivateKey(ctx, key.key.get()) != 1 ||
      SSL_CTX_check_private_key(ctx) != 1) {
    *why = "the key and its certificate do not fit together";
    return nullptr;
  }
  for (const x509_ptr &link : key.chain)
    if (SSL_CTX_add1_chain_cert(ctx, link.get()) != 1) {
      *why = "the certificate chain is not usable";
      return nullptr;
    }
  // Resumption is by ticket only: the server keeps no session state. One
  // ticket per handshake: a ticket opens as often as it is offered, so a
  // client needs no second one, and each costs a sealing and a record.
  SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_OFF);
  SSL_CTX_set_num_tickets(ctx, 1);
  // A session lasts as long as the key that sealed its ticket opens it
  // (two key lifetimes); the library's own 2 hours would cut longer
  // lifetimes short.
  SSL_CTX_set_timeout(ctx, 2L * option_ticket_key_lifetime());
  ticket_keys_attach(ctx, &made->tickets);
  return made;
}

}  // namespace

std::shared_ptr<SSL_CTX> server_context_get(context_object &key, std::string *why) {
  if (!key.tls) {
    key.tls = build_server_context(key, why);
    ERR_clear_error();
    if (!key.tls) return nullptr;
  }
  // The session's pointer to the context keeps the tickets' keys too.
  return std::shared_ptr<SSL_CTX>(key.tls, key.tls->ctx.get());
}

std::shared_ptr<SSL_CTX> client_context_get(bool verify, std::string *why) {
  std::lock_guard<std::mutex> guard(client_lock);
  std::shared_ptr<SSL_CTX> &slot = client_contexts[verify ? 1 : 0];
  trust_store_stamp store;
  if (verify) {
    store = trust_store_now();
    if (slot && !same_store(store, client_trust_store)) slot.reset();
  }
  if (slot) return slot;
  auto made = std::make_shared<client_tls_context>();
  made->ctx.reset(new_context(TLS_client_method()));
  if (!made->ctx) {
    *why = "out of memory";
    return nullptr;
  }
  if (verify) {
    if (SSL_CTX_set_default_verify_paths(made->ctx.get()) != 1) {
      ERR_clear_error();
      *why = "the system's trust store is unreadable";
      return nullptr;
    }
    SSL_CTX_set_verify(made->ctx.get(), SSL_VERIFY_PEER, nullptr);
  } else {
    SSL_CTX_set_verify(made->ctx.get(), SSL_VERIFY_NONE, nullptr);
  }
  slot = std::shared_ptr<SSL_CTX>(made, made->ctx.get());
  if (verify) client_trust_store = store;
  return slot;
}

void client_contexts_drop() {
  std::shared_ptr<SSL_CTX> dropped[2];
  std::lock_guard<std::mutex> guard(client_lock);
  for (int i = 0; i < 2; ++i) dropped[i] = std::move(client_contexts[i]);
}

bool option_session_tickets() { return session_tickets.load(); }
void set_option_session_tickets(bool on) { session_tickets.store(on); }

}  // namespace cl32
