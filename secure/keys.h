// The server's key: an RSA key with a self-signed certificate, kept in a
// keyset file under the label "Private key" and protected by the keyset
// password; loaded back into a key_record, the server key of tls_start.
// All calls go through the cryptlib entry table. A step whose object could
// not be made is skipped: a keyset that cannot be opened is neither read,
// written nor closed. Writing never damages a keyset already at the path:
// a new keyset replaces it only once complete.
#pragma once

#include <cstdint>

#include "win32.h"

// Allocated by key_load (allocator ID 700), released by key_free.
struct key_record {
  char keyset_name[128];          // the path it was loaded from, at most 127 characters
  CRYPT_CERTIFICATE certificate;  // 0 when none
  CRYPT_CONTEXT private_key;      // 0 when none
};

// The label under which a keyset holds its key and certificate.
constexpr char keyset_key_label[] = "Private key";
// The keyset password in force when no caller has chosen another.
constexpr char keyset_default_password[] = "#7q-42~k";
// The longest keyset password accepted, in characters.
constexpr int keyset_password_max = 127;

// Chooses the password that keyset_save writes keysets under and key_load
// reads them with; null restores the default. 1 when taken; 0 (nothing
// changes) for an empty text or one longer than keyset_password_max. Safe
// from any thread; a keyset is read only with the password it was written
// with.
int32_t keyset_set_password(const char *password);
// Copies the password in force into buffer (keyset_password_max + 1 bytes).
// For the key routines; the password is never to be logged or shown.
void keyset_password(char *buffer);

// Makes an RSA key (the library's default size) labelled "Private key" and
// a self-signed certificate for it naming common_name and, when given and
// not empty, the organisation, organisational unit and e-mail address;
// writes both into a new keyset at keyset_path (keyset_save). 1 when the
// keyset is written; 0 when any step failed (an object not made, a name the
// library refuses, a certificate left unsigned, the keyset not written),
// and then a keyset already at the path is left as it was.
int32_t key_generate(const char *keyset_path, const char *common_name, const char *organisation,
                     const char *org_unit, const char *email);
// key_generate with only the common name.
int32_t key_generate_simple(const char *keyset_path, const char *common_name);

// Writes the record's private key and certificate into a new keyset at
// keyset_path (only the two handles are used): first into a temporary file
// of an unpredictable name, created exclusively in the same directory, which
// is renamed over keyset_path only when both were stored. 1 then; 0 when
// any step failed, with the temporary file removed and a keyset already at
// keyset_path untouched.
int32_t keyset_save(const key_record *record, const char *keyset_path);

// A new record holding the key and certificate read from the keyset (both
// handles 0 when the keyset cannot be read); null when memory runs out.
key_record *key_load(const char *keyset_path);

// Destroys both objects and releases the record: 1; 0 for null.
int32_t key_free(key_record *record);

// Shows the keyset's certificate in the library's viewer: 1 when handed
// over; 0 when the keyset yields no record (after the default beep) or the
// viewer library cannot be loaded.
int32_t cert_display(const char *keyset_path);
