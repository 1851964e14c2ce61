// The keyset password setting. It stays in this process's memory only;
// nothing writes it anywhere.
#include <cstring>
#include <mutex>

#include "secure/keys.h"
#include "secure/secret_wipe.h"
#include "textfile/text_routines.h"

namespace {

std::mutex password_lock;
// Holds the default from load on (constant initialisation, so no caller
// can see it empty).
struct password_buffer {
  char text[keyset_password_max + 1];
  constexpr password_buffer() : text{} {
    static_assert(sizeof keyset_default_password <= sizeof text);
    for (size_t i = 0; i < sizeof keyset_default_password; ++i) text[i] = keyset_default_password[i];
  }
};
constinit password_buffer password_in_force;

}  // namespace

int32_t keyset_set_password(const char *password) {
  if (!password) password = keyset_default_password;
  size_t length = std::strlen(password);
  if (length == 0 || length > static_cast<size_t>(keyset_password_max)) return 0;
  std::lock_guard<std::mutex> guard(password_lock);
  secret_wipe(password_in_force.text, sizeof password_in_force.text);
  std::memcpy(password_in_force.text, password, length);
  return 1;
}

void keyset_password(char *buffer) {
  std::lock_guard<std::mutex> guard(password_lock);
  copy_bounded(buffer, password_in_force.text, keyset_password_max + 1);
}
