/*
 * Computes a hash or checks a password with crypt or Argon2, and packs such a request into one
 * flat message and back. In the host, the request is encoded and sent to the hashing process,
 * whose threads decode it and pass it to hash_request_run_here. The host calls that same function
 * on its own thread when no answer is to be had, so both routes end in the same library calls.
 */
#include "host/accounts/hashing/hash_request.h"

#include <argon2.h>
#include <crypt.h>
#include <string.h>

#include <cstring>
#include <memory>

namespace {

struct wiping_delete {
  void operator()(crypt_data *data) const {
    // A plain memset just before delete could be optimised away; explicit_bzero is not.
    explicit_bzero(data, sizeof *data);
    delete data;
  }
};

// crypt_data is 32 KiB, too large for a session thread's stack; each thread
// that hashes keeps one and wipes it after every use.
crypt_data &thread_crypt_data() {
  thread_local std::unique_ptr<crypt_data, wiping_delete> data(new crypt_data{});
  return *data;
}

// The library calls want NUL-ended texts; a view becomes one in a buffer
// that is wiped when it goes.
struct wiped_text {
  std::string text;
  explicit wiped_text(std::string_view view) : text(view) {}
  ~wiped_text() { explicit_bzero(text.data(), text.size()); }
  const char *c_str() const { return text.c_str(); }
};

bool run_crypt(const wiped_text &password, const wiped_text &setting, std::string *answer) {
  crypt_data &data = thread_crypt_data();
  const char *result = crypt_rn(password.c_str(), setting.c_str(), &data, sizeof data);
  // A failure may answer a text starting with '*' instead of null.
  const bool ok = result && result[0] != '*';
  if (ok && answer) answer->assign(result);
  // result points into data, so the wipe must come after the copy into answer.
  explicit_bzero(&data, sizeof data);
  return ok;
}

bool run_argon2id_new(const wiped_text &password, std::string_view salt, std::string *answer) {
  const std::size_t length = argon2_encodedlen(argon2_passes, argon2_memory_kib, argon2_lanes,
                                               static_cast<uint32_t>(salt.size()), argon2_hash_bytes, Argon2_id);
  // The encoded length counts the closing NUL, which the resize below cuts off again.
  std::string encoded(length, '\0');
  const int result =
      argon2id_hash_encoded(argon2_passes, argon2_memory_kib, argon2_lanes, password.c_str(), password.text.size(),
                            salt.data(), salt.size(), argon2_hash_bytes, encoded.data(), encoded.size());
  if (result != ARGON2_OK) return false;
  encoded.resize(std::strlen(encoded.c_str()));
  if (answer) *answer = encoded;
  return true;
}

// High byte first: 300 is stored as 1, 44. A value above 65535 would lose its upper bits; encode's
// size check rules that out.
void put16(unsigned char *at, std::size_t value) {
  at[0] = static_cast<unsigned char>(value >> 8);
  at[1] = static_cast<unsigned char>(value);
}

std::size_t get16(const unsigned char *at) { return static_cast<std::size_t>(at[0]) << 8 | at[1]; }

constexpr std::size_t header_bytes = 5;  // op, password length, text length

}  // namespace

bool hash_request_run_here(const hash_request &request, std::string *answer) {
  const wiped_text password(request.password);
  switch (request.op) {
    case hash_op::crypt:
      return run_crypt(password, wiped_text(request.text), answer);
    case hash_op::argon2i_verify:
    case hash_op::argon2id_verify: {
      const wiped_text encoded(request.text);
      const argon2_type type = request.op == hash_op::argon2i_verify ? Argon2_i : Argon2_id;
      // answer stays untouched here, and a malformed encoded text counts as no match, like a wrong
      // password.
      return argon2_verify(encoded.c_str(), password.c_str(), password.text.size(), type) == ARGON2_OK;
    }
    case hash_op::argon2id_new:
      return run_argon2id_new(password, request.text, answer);
  }
  return false;
}

std::size_t hash_request_encode(const hash_request &request, unsigned char *message) {
  const std::size_t length = header_bytes + request.password.size() + request.text.size();
  // Checked before the first write, since message need only hold hash_message_max bytes. An 8-byte
  // password with a 30-byte text makes 5 + 8 + 30 = 43 bytes.
  if (length > hash_message_max) return 0;
  message[0] = static_cast<unsigned char>(request.op);
  put16(message + 1, request.password.size());
  put16(message + 3, request.text.size());
  std::memcpy(message + header_bytes, request.password.data(), request.password.size());
  std::memcpy(message + header_bytes + request.password.size(), request.text.data(), request.text.size());
  return length;
}

// The decoded views point into message, so it must stay unchanged until the request has run. On
// false, request is left as it was.
bool hash_request_decode(const unsigned char *message, std::size_t length, hash_request *request) {
  if (length < header_bytes) return false;
  const unsigned op = message[0];
  // The bounds are the first and last hash_op; an operation added after argon2id_new would be
  // refused until this changes.
  if (op < static_cast<unsigned>(hash_op::crypt) || op > static_cast<unsigned>(hash_op::argon2id_new)) return false;
  const std::size_t password_length = get16(message + 1), text_length = get16(message + 3);
  // The lengths must account for every byte received, which also keeps both views inside the
  // message.
  if (header_bytes + password_length + text_length != length) return false;
  const char *bytes = reinterpret_cast<const char *>(message + header_bytes);
  // A password is a C text: one with a NUL inside could not have been sent.
  if (std::memchr(bytes, '\0', password_length)) return false;
  request->op = static_cast<hash_op>(op);
  request->password = std::string_view(bytes, password_length);
  request->text = std::string_view(bytes + password_length, text_length);
  return true;
}
