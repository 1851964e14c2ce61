// The certificate viewer: the certificate's subject, issuer, validity and
// fingerprint in a message box. The certificate lives in cl32.dll, which
// must be loaded; its details are read through cl32.dll's own entries.
#include <cstdio>
#include <ctime>
#include <string>

#include "ui_entries.h"

namespace {

// These must match the signatures cl32.dll exports, since the cast in bind hides a mismatch from
// the compiler.
typedef C_RET (*set_attribute_fn)(CRYPT_HANDLE, CRYPT_ATTRIBUTE_TYPE, int);
typedef C_RET (*get_attribute_fn)(CRYPT_HANDLE, CRYPT_ATTRIBUTE_TYPE, int *);
typedef C_RET (*get_attribute_string_fn)(CRYPT_HANDLE, CRYPT_ATTRIBUTE_TYPE, void *, int *);

struct cl32_entries {
  set_attribute_fn set_attribute;
  get_attribute_fn get_attribute;
  get_attribute_string_fn get_attribute_string;
};

// Leaves entry null when the library has no such name; bind_cl32 checks for that after binding.
template <typename Fn>
void bind(HMODULE library, const char *name, Fn &entry) {
  entry = reinterpret_cast<Fn>(reinterpret_cast<void *>(GetProcAddress(library, name)));
}

// GetModuleHandleA only finds a module that is already loaded and takes no reference to it. On
// false the entries must not be called: they may be unset or null.
bool bind_cl32(cl32_entries &e) {
  HMODULE cl32 = GetModuleHandleA("cl32.dll");
  if (!cl32) return false;
  bind(cl32, "cryptSetAttribute", e.set_attribute);
  bind(cl32, "cryptGetAttribute", e.get_attribute);
  bind(cl32, "cryptGetAttributeString", e.get_attribute_string);
  return e.set_attribute && e.get_attribute && e.get_attribute_string;
}

// The length, not a terminating NUL, bounds the result, because fingerprint_text reads raw bytes
// through here and these may include zeros. A failed read and an empty attribute both give "".
std::string text_attribute(const cl32_entries &e, CRYPT_CERTIFICATE cert, int attribute) {
  char buffer[CRYPT_MAX_TEXTSIZE];
  int length = 0;
  if (e.get_attribute_string(cert, attribute, buffer, &length) != CRYPT_OK) return "";
  return std::string(buffer, static_cast<size_t>(length));
}

// Selecting a name changes state in the certificate, and the DN text read next belongs to that
// selection, so the two calls must stay together. A failed selection gives ""; a failed or empty
// read gives "(empty)".
std::string name_of(const cl32_entries &e, CRYPT_CERTIFICATE cert, int selector) {
  if (e.set_attribute(cert, selector, CRYPT_UNUSED) != CRYPT_OK) return "";
  std::string name = text_attribute(e, cert, CRYPT_CERTATTR_DN_TEXT);
  return name.empty() ? "(empty)" : name;
}

// The attribute is an int of seconds since 1970, shown in UTC: 86400 gives "1970-01-02 00:00:00
// UTC".
std::string time_text(const cl32_entries &e, CRYPT_CERTIFICATE cert, int attribute) {
  int value = 0;
  if (e.get_attribute(cert, attribute, &value) != CRYPT_OK) return "(unknown)";
  time_t seconds = value;
  struct tm parts;
  char text[64];
  if (!gmtime_r(&seconds, &parts) || !std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &parts))
    return "(unknown)";
  return text;
}

std::string fingerprint_text(const cl32_entries &e, CRYPT_CERTIFICATE cert) {
  std::string digest = text_attribute(e, cert, CRYPT_CERTATTR_FINGERPRINT);
  std::string text;
  // Room for a colon, two hex digits and the NUL.
  char digits[4];
  for (size_t i = 0; i < digest.size(); ++i) {
    // Bytes 0A FF become "0A:FF". Without the unsigned cast, a byte from 80 up could be
    // sign-extended where char is signed and print wrong digits.
    std::snprintf(digits, sizeof digits, i ? ":%02X" : "%02X", static_cast<unsigned char>(digest[i]));
    text += digits;
  }
  return text;
}

}  // namespace

C_RET cryptUIDisplayCert(CRYPT_CERTIFICATE certificate, HWND parent) {
  cl32_entries e;
  if (!bind_cl32(e)) return CRYPT_ERROR_NOTINITED;
  int self_signed = 0;
  // The value is not used; the read serves to test the handle, so that a bad one returns
  // cl32.dll's own status before any text is built.
  int status = e.get_attribute(certificate, CRYPT_CERTATTR_SELF_SIGNED, &self_signed);
  if (status != CRYPT_OK) return status;  // no such certificate
  std::string fingerprint = fingerprint_text(e, certificate);
  if (fingerprint.empty()) return CRYPT_ERROR_NOTINITED;  // not signed yet
  std::string text = "Subject: " + name_of(e, certificate, CRYPT_CERTATTR_SUBJECT_NAME) +
                     "\nIssuer: " + name_of(e, certificate, CRYPT_CERTATTR_ISSUER_NAME) +
                     "\nValid from: " + time_text(e, certificate, CRYPT_CERTATTR_VALID_FROM) +
                     "\nValid to: " + time_text(e, certificate, CRYPT_CERTATTR_VALID_TO) +
                     "\nSHA-1 fingerprint: " + fingerprint;
  // Leave the certificate as it was found: the subject name selected.
  e.set_attribute(certificate, CRYPT_CERTATTR_SUBJECT_NAME, CRYPT_UNUSED);
  // Blocks until the user closes the box, which is why the name selection is put back before it.
  MessageBoxA(parent, text.c_str(), "Certificate", MB_OK | MB_ICONASTERISK);
  return CRYPT_OK;
}
