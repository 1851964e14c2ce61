// The four kinds of object: key contexts, certificates, keysets and TLS
// sessions. Each lives in its own source file; this header lets one kind
// use another (a session takes a key context, a keyset stores both).
#pragma once

#include <string>
#include <vector>

#include "objects.h"
#include "openssl_handles.h"
#include "tls_contexts.h"

namespace cl32 {

// An RSA key: generated here or read from a keyset. A key read from a
// keyset carries the certificate stored with it, which a TLS server
// session presents.
struct context_object : crypt_object {
  object_kind kind() const override { return object_kind::context; }
  int set_int(int attribute, int value) override;
  int set_text(int attribute, const std::string &value) override;
  int get_int(int attribute, int *value) override;
  int get_text(int attribute, std::string &out) override;

  int algorithm = CRYPT_ALGO_RSA;
  // The default and the smallest size taken: shorter RSA keys are refused.
  static constexpr int min_key_bytes = 256;
  int key_size = 256;  // bytes; the default gives 2048-bit keys
  std::string label;
  pkey_ptr key;  // null until generated or read
  x509_ptr certificate;
  // The certificates that lead from `certificate` towards a trusted root,
  // as the keyset holds them; a server session sends them after it.
  std::vector<x509_ptr> chain;
  // The server context of this key, built at its first server session.
  std::shared_ptr<server_tls_context> tls;
  live_mark alive{live_key_contexts};
};

// Records in `object` that an RSA key of `bytes` bytes is refused as too
// weak (CRYPT_ERROR_NOSECURE) and answers that status.
int refuse_weak_key(crypt_object &object, int attribute, int bytes);

// A certificate: while being built, its parts (subject key, name
// components, self-signed flag); once signed or imported, the X.509 object.
struct certificate_object : crypt_object {
  object_kind kind() const override { return object_kind::certificate; }
  int set_int(int attribute, int value) override;
  int set_text(int attribute, const std::string &value) override;
  int get_int(int attribute, int *value) override;
  int get_text(int attribute, std::string &out) override;
  int delete_attribute(int attribute) override;

  bool complete() const { return cert != nullptr; }

  x509_ptr cert;
  bool self_signed = false;
  pkey_ptr subject_key;
  std::string organisation, org_unit, common_name, email;
  int selected_name = CRYPT_CERTATTR_SUBJECT_NAME;
};

// A file keyset: one private key and its certificate under one label.
struct keyset_object : crypt_object {
  object_kind kind() const override { return object_kind::keyset; }
  ~keyset_object() override;

  std::string host_path;
  bool writable = false;
  std::string contents;  // the file as read at opening (read access)
  // What a writable keyset holds (written to the file after every addition).
  pkey_ptr key;
  std::string label;
  x509_ptr certificate;
  std::string password;  // wiped when the keyset closes
};

// The keyset file (keyset_file.cpp). Both record a failure in the keyset
// and answer a status.
// Writes key, label and certificate (whatever is set) as a PKCS #12 file
// that replaces the old one in one step; an empty keyset is an empty file.
int keyset_write(keyset_object &keyset);
// Finds the entry whose label is `name` (case ignored). With a password,
// checks the file's integrity with it (CRYPT_ERROR_WRONGKEY when it does
// not fit) and decrypts the key into `key` when `key` is wanted; the
// certificate stored with it goes to `cert`, and, when `chain` is wanted,
// the certificates without a label (the rest of its chain) to `chain`.
// CRYPT_ERROR_NOTFOUND when no entry of that label holds what was asked
// for.
int keyset_find(keyset_object &keyset, const std::string &name, const char *password, pkey_ptr *key,
                x509_ptr *cert, std::vector<x509_ptr> *chain = nullptr);

// How long a handshake, and one flush, may wait for the peer unless the
// session is told otherwise (CRYPT_SESSATTR_WAIT_MS).
constexpr int session_default_wait_ms = 30000;
constexpr int session_max_wait_ms = 3600000;

// A TLS session over a connected socket.
struct session_object : crypt_object {
  object_kind kind() const override { return object_kind::session; }
  ~session_object() override;
  int set_int(int attribute, int value) override;
  int set_text(int attribute, const std::string &value) override;
  int get_int(int attribute, int *value) override;
  int get_text(int attribute, std::string &out) override;
  int delete_attribute(int attribute) override;

  bool server() const { return type == CRYPT_SESSTYPE_TLS_SERVER; }

  int type = CRYPT_SESSTYPE_TLS_CLIENT;
  int socket = -1;
  std::shared_ptr<context_object> private_key;
  std::string server_name;
  bool verify_peer = true;
  int wait_ms = session_default_wait_ms;  // bound of the handshake and of each flush
  int read_wait_seconds = 1;               // bound of one cryptPopData: 0 answers at once
  std::shared_ptr<SSL_CTX> ctx;  // shared with other sessions (tls_contexts.h)
  ssl_ptr ssl;                   // freed before ctx
  bool attempted = false;  // activation was tried; settings are fixed
  bool active = false;
  // A failure that ended the session: every later data call reports it.
  int failed_status = CRYPT_OK;
  std::string pending_output;  // pushed, not yet flushed
  int peer_certificate = 0;    // handle of the peer's certificate object, 0 before asked
};

struct tls_failure;

// Runs the handshake (session_handshake.cpp); a status, with the failure
// recorded in the session.
int session_activate(session_object &session);
// Records a failure that ends the session and answers its status.
int session_failed(session_object &session, int locus, const tls_failure &failure);

// Cipher details of an established session, as the context attributes
// 1003, 1004 and 1005 give them.
int session_cipher_int(session_object &session, int attribute, int *value);
int session_cipher_text(session_object &session, int attribute, std::string &out);

// The distinguished name of a certificate in text form ("O=x, CN=y").
std::string name_text(const X509_NAME *name);

// A certificate object around an existing X.509 certificate; its handle, or 0.
int certificate_add(x509_ptr cert);

// Erases a secret held in a string.
void wipe(std::string &secret);

}  // namespace cl32
