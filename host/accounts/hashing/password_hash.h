// Password hashes as the account back ends store them: a crypt(3) text,
// optionally behind a {SCHEME} prefix naming how it was made:
//
//   {CRYPT} {SHA512-CRYPT} {SHA256-CRYPT} {BLF-CRYPT} {MD5-CRYPT}
//                          checked through libxcrypt
//   {ARGON2I} {ARGON2ID}   checked through libargon2 (its encoded form)
//   {SHA} {SSHA} {SHA256} {SSHA256} {SHA512} {SSHA512} {PLAIN-MD5}
//   {LDAP-MD5} {SMD5} {PBKDF2} {SCRAM-SHA-1} {SCRAM-SHA-256}, with
//   .b64, .base64 or .hex after a digest's name
//                          checked through OpenSSL (digest_schemes.h)
//   {PLAIN} {CLEAR}        the password itself: accepted for checking,
//                          never written (a change replaces it by a hash)
//   no prefix              a crypt(3) text, as {CRYPT}
//
// Scheme names are matched without regard to case. A stored text that is
// no valid hash ("", "*", "!...", an unknown scheme) matches no password,
// which locks the account. New hashes are made in the configured scheme.
//
// Every routine makes its crypt and Argon2 hashes through hash_process.h (in
// the hashing process when one runs, else on the calling thread, never more
// at once than there are workers), its digest ones on the calling thread
// (they cost no memory), and is safe to call from many threads at once. Buffers
// that held a password are wiped after use.
#pragma once

#include <string>
#include <string_view>

// The schemes for new hashes.
enum class new_hash_scheme {
  yescrypt,      // "$y$...", no prefix (the default)
  blf_crypt,     // "{BLF-CRYPT}$2y$..."
  sha512_crypt,  // "{SHA512-CRYPT}$6$..."
  argon2id,      // "{ARGON2ID}$argon2id$v=19$..."
};

// Parses a scheme name as the configuration gives it: "yescrypt",
// "BLF-CRYPT", "SHA512-CRYPT" or "ARGON2ID" (case ignored, braces
// optional). False for anything else.
bool password_scheme_parse(std::string_view name, new_hash_scheme *scheme);

// The scheme for new hashes in this process (default yescrypt).
void password_hash_set_scheme(new_hash_scheme scheme);
new_hash_scheme password_hash_scheme();

// A fresh hash of password with a random salt into hash, in the configured
// scheme (or the given one). True on success.
bool password_hash_new(const char *password, std::string &hash);
bool password_hash_new_in(new_hash_scheme scheme, const char *password, std::string &hash);

// True when password matches stored. Every check costs at least one hash,
// and every refusal at least one hash of the configured scheme and cost, so
// that a refused account answers no sooner than an unknown name (which
// costs password_hash_spend). The rule: a refusal spends the stand-in hash
// as well unless stored is of the configured scheme with exactly the
// parameters of its new hashes (the text before the salt: "$y$j9T$",
// "$2y$10$", "$6$", "$argon2id$v=19$m=19456,t=2,p=1$"). So a refused
// {MD5-CRYPT}, {SHA256-CRYPT}, DES {CRYPT}, a BLF-CRYPT of another cost, a
// SHA512-CRYPT with rounds= or any scheme other than the configured one
// costs its own hash and the stand-in's; a locked or unusable text, and a
// {PLAIN} or {CLEAR} one (right or wrong), cost the stand-in's alone. A
// stored hash of a higher cost than the configured one costs more.
bool password_hash_matches(const char *password, std::string_view stored);

// True when stored holds the password itself ({PLAIN}, {CLEAR}).
bool password_hash_is_clear(std::string_view stored);

// Whether a login with the right password replaces a weak stored text by a
// new hash of the configured scheme (the key UPGRADE_HASHES; off by
// default, since another reader of a passwd-file may not know the
// configured scheme). Applies to the whole process.
void password_hash_set_upgrade(bool on);
bool password_hash_upgrade_on();

// True when upgrades are on and stored, a text that a password matched, is
// weak: clear text, a digest scheme (PBKDF2 and SCRAM among them), or a
// crypt of a fast scheme (DES, MD5-CRYPT,
// SHA256-CRYPT, SHA512-CRYPT unless that is the configured scheme, and the
// like). A memory-hard or adaptive hash (yescrypt, scrypt, BLF-CRYPT,
// Argon2) is never replaced, whatever its cost: that is a password
// change's to do. False for an empty text.
bool password_hash_wants_upgrade(std::string_view stored);

// Whether a change writes the new hash in the scheme of the text it
// replaces (the key KEEP_SCHEME; off by default) rather than the configured
// one. Applies to the whole process.
void password_hash_set_keep(bool on);
bool password_hash_keep_on();

// A new hash of password for a line that held stored: with KEEP_SCHEME on,
// of the family of stored where the host makes it (yescrypt, SHA512-CRYPT
// and SHA256-CRYPT at their default cost, BLF-CRYPT at stored's cost or
// more, Argon2 as ARGON2ID, a digest scheme as its salted form, PBKDF2 and
// SCRAM with stored's rounds or more), behind the prefix stored had;
// otherwise (keeping off, clear text, DES, MD5-CRYPT, an unusable text) as
// password_hash_new. True on success.
bool password_hash_new_like(std::string_view stored, const char *password, std::string &hash);

// Spends one hash of password on a dummy hash of the scheme and cost of new
// hashes, and throws the result away: what a refusal costs when there is no
// real hash to check against (an unknown name, a locked account).
void password_hash_spend(const char *password);

// Makes the dummy hash of the configured scheme now (otherwise at the first
// password_hash_spend), so that the first refusal of a serving host costs no
// more than later ones. True when the dummy is ready.
bool password_hash_prepare();

// How many hashes this process has computed so far (new, checked and spent
// ones alike).
unsigned long password_hash_count();

// How many of those were of the configured scheme and parameters and made
// by a check or a spend: what a refusal must contain at least one of.
unsigned long password_hash_configured_count();
