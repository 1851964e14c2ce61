// Stored hashes made of message digests rather than crypt(3): the forms a
// Dovecot passwd-file may hold behind a {SCHEME} prefix.
//
//   {SHA} {SHA1} {SHA256} {SHA512} {LDAP-MD5} {PLAIN-MD5}   digest of the password
//   {SSHA} {SSHA256} {SSHA512} {SMD5}       digest of password+salt, then the salt
//   {PBKDF2}         "$1$SALT$ROUNDS$HEX": PBKDF2-HMAC-SHA1, the salt text as is
//   {SCRAM-SHA-1} {SCRAM-SHA-256}   "ITERATIONS,SALT,STORED-KEY,SERVER-KEY"
//                    in base64 (the stored keys of SCRAM)
//
// A digest scheme's bytes are base64 unless the scheme says otherwise
// ({PLAIN-MD5} is hex); a ".b64", ".base64" or ".hex" after the name
// ({SHA512.b64}, {SSHA512.HEX}) names the encoding. Every digest, HMAC
// and PBKDF2 is OpenSSL's; every comparison is CRYPTO_memcmp over texts of
// the one length the scheme allows. These hashes cost microseconds (PBKDF2
// and SCRAM some milliseconds) and no memory to speak of, so they are
// computed on the calling thread. All routines are safe from many threads.
#pragma once

#include <string>
#include <string_view>

// The scheme a {NAME} prefix names, with its encoding; -1 for a name that
// is none of these (case ignored).
int digest_scheme_find(std::string_view name);

// True when password matches body, the text after the prefix of scheme (a
// value from digest_scheme_find). A malformed body (bad base64 or hex, a
// digest of the wrong length, no salt, rounds out of range) matches
// nothing and costs no digest; *hashed tells whether one was computed.
bool digest_scheme_matches(int scheme, const char *password, std::string_view body, bool *hashed);

// A new hash of password, with its prefix, in the salted member of the
// family of scheme ({SHA} makes {SSHA}, {PLAIN-MD5} makes {SMD5}, {PBKDF2}
// and {SCRAM-*} themselves), kept in the encoding the prefix named, never
// fewer rounds than rounds_like's body held nor than the scheme's default.
// True on success.
bool digest_scheme_new_like(int scheme, std::string_view body, const char *password, std::string &hash);
