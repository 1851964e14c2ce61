// One hash computation, as the hashing code asks for it and as the hashing
// process (hash_process.h) receives it over its channel: the few library
// calls that cost a hash, with nothing around them (no salts made, no
// results compared, no counting), so that the same request gives the same
// answer wherever it runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

enum class hash_op : std::uint8_t {
  crypt = 1,        // crypt_rn(password, text): answers the crypt text
  argon2i_verify,   // argon2_verify(text, password) of the encoded form text
  argon2id_verify,  //   (answers nothing; the result says whether it matched)
  argon2id_new,     // a new {ARGON2ID} hash of password, with text as its salt
};

struct hash_request {
  hash_op op = hash_op::crypt;
  std::string_view password;
  std::string_view text;
};

// Argon2id parameters for new hashes: 19 MiB, two passes, one lane.
inline constexpr std::uint32_t argon2_memory_kib = 19456;
inline constexpr std::uint32_t argon2_passes = 2;
inline constexpr std::uint32_t argon2_lanes = 1;
inline constexpr std::size_t argon2_hash_bytes = 32;

// Runs request on the calling thread. True when the library call
// succeeded (for a verification: when it matched); *answer gets the crypt
// text or the encoded hash, where the operation makes one. Every buffer
// that held the password or the answer inside is wiped.
bool hash_request_run_here(const hash_request &request, std::string *answer);

// The request as one message of at most hash_message_max bytes, and back.
// encode answers 0 when it does not fit (the caller then runs it here);
// decode answers false for a malformed message.
inline constexpr std::size_t hash_message_max = 4096;
std::size_t hash_request_encode(const hash_request &request, unsigned char *message);
bool hash_request_decode(const unsigned char *message, std::size_t length, hash_request *request);
