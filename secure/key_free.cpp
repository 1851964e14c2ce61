/*
 * Releases a key record, destroying the objects behind its non-zero handles before freeing the
 * memory that holds those handles.
 */
#include "runtime/ama.h"
#include "secure/cryptlib_binding.h"
#include "secure/keys.h"

int32_t key_free(key_record *record) {
  if (!record) return 0;
  if (record->private_key && cryptlib.cryptDestroyContext) cryptlib.cryptDestroyContext(record->private_key);
  if (record->certificate && cryptlib.cryptDestroyCert) cryptlib.cryptDestroyCert(record->certificate);
  ama_free(record);
  return 1;
}
