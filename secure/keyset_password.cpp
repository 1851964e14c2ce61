// The keyset password setting. It stays in this process's memory only;
// nothing writes it anywhere.
#include <cstring>
#include <mutex>

#include "secure/keys.h"
#include "secure/secret_wipe.h"
#include "textfile/text_routines.h"

namespace {

std::mutex password_lock;
char password_in_force[keyset_password_max + 1] = "#7q-42~k";
static_assert(sizeof keyset_default_password <= sizeof password_in_force);

}  // namespace

int32_t keyset_set_password(const char *password) {
  if (!password) password = keyset_default_password;
  size_t length = std::strlen(password);
  if (length == 0 || length > static_cast<size_t>(keyset_password_max)) return 0;
  std::lock_guard<std::mutex> guard(password_lock);
  secret_wipe(password_in_force, sizeof password_in_force);
  std::memcpy(password_in_force, password, length);
  return 1;
}

void keyset_password(char *buffer) {
  std::lock_guard<std::mutex> guard(password_lock);
  copy_bounded(buffer, password_in_force, keyset_password_max + 1);
}
