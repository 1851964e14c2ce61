#include "host/tls_port.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include "host/host_context.h"
#include "host/host_log.h"
#include "platform/posix/fd_io.h"
#include "secure/keys.h"

namespace {

typedef int32_t (*port_configure_fn)(uint32_t);
typedef int32_t (*tickets_configure_fn)(uint32_t);
typedef int32_t (*key_use_fn)(const char *);
typedef int32_t (*key_generate_fn)(const char *, const char *);

// What the keysets are written with: the module's own choices, so that a
// keyset made here reads back like one the module wrote.
constexpr char key_label[] = "Private key";
constexpr int pbkdf_iterations = 20000;
// The least strength of a server key that the TLS port accepts, in bits of
// security: what a 2048-bit RSA key gives, which is both what the module's
// secure transport requires and what the TLS library's default security
// level refuses to go below.
constexpr int least_key_security_bits = 112;

struct tls_state {
  host_tls_settings settings;
  std::string password;
  key_use_fn key_use = nullptr;
  bool on = false;
  std::string fingerprints;  // the lines that name the certificate in force
};
tls_state state;

struct x509_free_fn {
  void operator()(X509 *x) const { X509_free(x); }
};
struct pkey_free_fn {
  void operator()(EVP_PKEY *k) const { EVP_PKEY_free(k); }
};
struct chain_free_fn {
  void operator()(STACK_OF(X509) * s) const { sk_X509_pop_free(s, X509_free); }
};
struct p12_free_fn {
  void operator()(PKCS12 *p) const { PKCS12_free(p); }
};
using x509_ptr = std::unique_ptr<X509, x509_free_fn>;
using pkey_ptr = std::unique_ptr<EVP_PKEY, pkey_free_fn>;
using chain_ptr = std::unique_ptr<STACK_OF(X509), chain_free_fn>;
using p12_ptr = std::unique_ptr<PKCS12, p12_free_fn>;

std::string windows_path(const std::string &linux_path) {
  char buffer[4096];
  return win32_path_from_host(linux_path.c_str(), buffer, sizeof buffer) ? buffer : "";
}

// A key file that asks for a pass phrase is refused rather than prompting.
int no_passphrase(char *, int, int, void *) { return 0; }

std::string openssl_reason() {
  unsigned long code = ERR_peek_last_error();
  char text[256] = "";
  if (code) ERR_error_string_n(code, text, sizeof text);
  ERR_clear_error();
  return code ? std::string(": ") + text : std::string();
}

// The leaf certificate and the rest of the chain from a PEM file.
bool read_chain(const std::string &file, x509_ptr *leaf, chain_ptr *chain, std::string *why) {
  FILE *in = std::fopen(file.c_str(), "r");
  if (!in) {
    *why = "cannot open " + file + ": " + std::strerror(errno);
    return false;
  }
  leaf->reset(PEM_read_X509(in, nullptr, nullptr, nullptr));
  chain->reset(sk_X509_new_null());
  while (*leaf && *chain) {
    X509 *next = PEM_read_X509(in, nullptr, nullptr, nullptr);
    if (!next) break;
    sk_X509_push(chain->get(), next);
  }
  std::fclose(in);
  ERR_clear_error();  // the end of the file reads as an error
  if (!*leaf) *why = file + " holds no PEM certificate";
  return *leaf != nullptr;
}

bool read_key(const std::string &file, pkey_ptr *key, std::string *why) {
  FILE *in = std::fopen(file.c_str(), "r");
  if (!in) {
    *why = "cannot open " + file + ": " + std::strerror(errno);
    return false;
  }
  key->reset(PEM_read_PrivateKey(in, nullptr, no_passphrase, nullptr));
  std::fclose(in);
  if (!*key) *why = file + " holds no unencrypted PEM private key" + openssl_reason();
  return *key != nullptr;
}

// The key's kind as an operator knows it ("RSA", "EC", ...).
const char *key_kind(const EVP_PKEY *key) {
  switch (EVP_PKEY_get_base_id(key)) {
    case EVP_PKEY_RSA:
      return "RSA";
    case EVP_PKEY_EC:
      return "EC";
    case EVP_PKEY_DSA:
      return "DSA";
    default:
      return "";
  }
}

// False, with the reason naming file and the key's size, when the key is
// too weak to serve.
bool key_strong_enough(const std::string &file, const EVP_PKEY *key, std::string *why) {
  if (EVP_PKEY_get_security_bits(key) >= least_key_security_bits) return true;
  const char *kind = key_kind(key);
  *why = file + " holds a " + std::to_string(EVP_PKEY_get_bits(key)) + "-bit " + kind + (*kind ? " " : "") +
         "key, which is too weak: the TLS port needs at least a 2048-bit RSA key (or one as strong)";
  return false;
}

// The PEM chain and key as a keyset in anonymous memory: its descriptor,
// or -1 with the reason.
int pem_keyset(const host_tls_settings &settings, const std::string &password, std::string *why) {
  x509_ptr leaf;
  chain_ptr chain;
  pkey_ptr key;
  if (!read_chain(settings.cert_file, &leaf, &chain, why) || !read_key(settings.key_file, &key, why) ||
      !key_strong_enough(settings.key_file, key.get(), why))
    return -1;
  if (X509_check_private_key(leaf.get(), key.get()) != 1) {
    ERR_clear_error();
    *why = settings.key_file + " is not the key of the certificate in " + settings.cert_file;
    return -1;
  }
  p12_ptr p12(PKCS12_create(password.c_str(), key_label, key.get(), leaf.get(), chain.get(), NID_aes_256_cbc, -1,
                            pbkdf_iterations, pbkdf_iterations, 0));
  unsigned char *der = nullptr;
  int length = p12 ? i2d_PKCS12(p12.get(), &der) : -1;
  if (length <= 0) {
    *why = "the certificate and key cannot be put into a keyset" + openssl_reason();
    return -1;
  }
  int fd = memfd_create("halvern-tls-keyset", MFD_CLOEXEC);
  const int error = fd < 0 ? errno : fd_write_all(fd, der, static_cast<size_t>(length));
  OPENSSL_free(der);
  if (error) {
    *why = std::string("cannot hold the keyset in memory: ") + std::strerror(error);
    if (fd >= 0) ::close(fd);
    return -1;
  }
  return fd;
}

std::string fingerprint(const X509 *cert, const EVP_MD *digest) {
  unsigned char bytes[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (X509_digest(cert, digest, bytes, &size) != 1) return "unavailable";
  std::string text;
  char two[4];
  for (unsigned int i = 0; i < size; ++i) {
    std::snprintf(two, sizeof two, i ? ":%02X" : "%02X", bytes[i]);
    text += two;
  }
  return text;
}

// The certificate of a keyset file, read with the keyset password.
x509_ptr keyset_certificate(const std::string &file, const std::string &password) {
  FILE *in = std::fopen(file.c_str(), "rb");
  if (!in) return nullptr;
  p12_ptr p12(d2i_PKCS12_fp(in, nullptr));
  std::fclose(in);
  EVP_PKEY *key = nullptr;
  X509 *cert = nullptr;
  if (!p12 || PKCS12_parse(p12.get(), password.c_str(), &key, &cert, nullptr) != 1) cert = nullptr;
  EVP_PKEY_free(key);
  ERR_clear_error();
  return x509_ptr(cert);
}

// Keeps the fingerprints of the certificate now in force for printing.
void note_fingerprints(const X509 *cert) {
  state.fingerprints = "halvern-host: TLS port " + std::to_string(state.settings.port) +
                       ", certificate SHA-1 fingerprint " + fingerprint(cert, EVP_sha1()) + "\n" +
                       "halvern-host: TLS port " + std::to_string(state.settings.port) +
                       ", certificate SHA-256 fingerprint " + fingerprint(cert, EVP_sha256()) + "\n";
}

std::string own_keyset_path() { return host.base_dir + "/" + tls_keyset_file_name; }

// Makes the base directory's keyset on first start.
bool make_own_keyset(HMODULE module, std::string *why) {
  std::string path = own_keyset_path();
  struct stat status {};
  if (lstat(path.c_str(), &status) == 0) return true;
  auto generate =
      reinterpret_cast<key_generate_fn>(reinterpret_cast<void *>(GetProcAddress(module, "tls_server_key_make")));
  std::string windows = windows_path(path);
  if (!generate || windows.empty()) {
    *why = "HALVERNW.DLL cannot make a key";
    return false;
  }
  // A common name holds at most 64 characters.
  if (generate(windows.c_str(), host.host_name.substr(0, 64).c_str()) != 1) {
    *why = "the module could not make a key in " + path;
    return false;
  }
  if (lstat(path.c_str(), &status) != 0) {
    *why = "the module could not write " + path;
    return false;
  }
  host_log_note("made a self-signed TLS key and certificate in %s", path.c_str());
  return true;
}

// Hands the module the key; false with the reason. Notes the fingerprints
// of the certificate that is now in force.
bool load_key(std::string *why) {
  const host_tls_settings &s = state.settings;
  if (!s.cert_file.empty()) {
    int fd = pem_keyset(s, state.password, why);
    if (fd < 0) return false;
    bool used = state.key_use(windows_path("/proc/self/fd/" + std::to_string(fd)).c_str()) == 1;
    ::close(fd);
    if (!used) *why = "the module could not read the key";
    x509_ptr leaf;
    chain_ptr chain;
    std::string ignored;
    if (used && read_chain(s.cert_file, &leaf, &chain, &ignored)) note_fingerprints(leaf.get());
    return used;
  }
  std::string path = own_keyset_path();
  if (state.key_use(windows_path(path).c_str()) != 1) {
    *why = "cannot read the key in " + path + " (wrong keyset password, or a damaged file)";
    return false;
  }
  if (x509_ptr cert = keyset_certificate(path, state.password)) note_fingerprints(cert.get());
  return true;
}

}  // namespace

unsigned host_tls_port_parse(const char *text) {
  char *end = nullptr;
  unsigned long value = text && *text ? std::strtoul(text, &end, 10) : 0;
  return end && *end == '\0' && value >= 1 && value <= 65535 ? static_cast<unsigned>(value) : 0;
}

bool host_tls_start(HMODULE module, const host_tls_settings &settings, const std::string &password) {
  if (settings.port == 0) return true;
  if (settings.cert_file.empty() != settings.key_file.empty()) {
    host_log_error("--tls-cert and --tls-key go together: give both, or neither for a self-signed key");
    return false;
  }
  auto configure =
      reinterpret_cast<port_configure_fn>(reinterpret_cast<void *>(GetProcAddress(module, "tls_port_configure")));
  state.key_use = reinterpret_cast<key_use_fn>(reinterpret_cast<void *>(GetProcAddress(module, "tls_server_key_use")));
  auto tickets = reinterpret_cast<tickets_configure_fn>(
      reinterpret_cast<void *>(GetProcAddress(module, "tls_tickets_configure")));
  if (!configure || !state.key_use || !tickets) {
    host_log_error("HALVERNW.DLL has no TLS port");
    return false;
  }
  tickets(settings.tickets ? 1 : 0);
  state.settings = settings;
  state.password = password.empty() ? keyset_default_password : password;
  std::string why;
  if ((settings.cert_file.empty() && !make_own_keyset(module, &why)) || !load_key(&why)) {
    host_log_error("TLS port %u: %s", settings.port, why.c_str());
    return false;
  }
  configure(settings.port);
  state.on = true;
  return true;
}

void host_tls_print_fingerprints(void) {
  if (!state.on) return;
  std::fputs(state.fingerprints.c_str(), stdout);
  std::fflush(stdout);
}

void host_tls_reload(void) {
  if (!state.on) return;
  std::string why;
  if (load_key(&why)) {
    host_log_note("TLS port %u: reloaded the certificate and key", state.settings.port);
    host_tls_print_fingerprints();
  } else
    host_log_warn("TLS port %u: reload failed, keeping the certificate in force: %s", state.settings.port,
                  why.c_str());
}
