#include "secure/cryptlib_binding.h"
#include "secure/keys.h"

int32_t cert_display(const char *keyset_path) {
  key_record *record = key_load(keyset_path);
  // A keyset that is missing or unreadable gives a record without a
  // certificate: nothing can be shown, which the user hears.
  if (!record || !record->certificate) {
    key_free(record);
    MessageBeep(0);
    return 0;
  }
  if (!cryptui_loaded() && !cryptui_load()) {
    key_free(record);
    return 0;
  }
  cryptlib.cryptUIDisplayCert(record->certificate, nullptr);
  key_free(record);
  return 1;
}
