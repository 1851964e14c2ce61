// Owning pointers for the OpenSSL objects the stand-in keeps.
#pragma once

#include <memory>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace cl32 {

template <typename T, void (*Free)(T *)>
struct openssl_deleter {
  void operator()(T *p) const { Free(p); }
};

using pkey_ptr = std::unique_ptr<EVP_PKEY, openssl_deleter<EVP_PKEY, EVP_PKEY_free>>;
using x509_ptr = std::unique_ptr<X509, openssl_deleter<X509, X509_free>>;
using ssl_ctx_ptr = std::unique_ptr<SSL_CTX, openssl_deleter<SSL_CTX, SSL_CTX_free>>;
using ssl_ptr = std::unique_ptr<SSL, openssl_deleter<SSL, SSL_free>>;
using pkcs12_ptr = std::unique_ptr<PKCS12, openssl_deleter<PKCS12, PKCS12_free>>;

// A further reference to an object someone else owns.
inline pkey_ptr share(EVP_PKEY *key) {
  if (key) EVP_PKEY_up_ref(key);
  return pkey_ptr(key);
}
inline x509_ptr share(X509 *cert) {
  if (cert) X509_up_ref(cert);
  return x509_ptr(cert);
}

}  // namespace cl32
