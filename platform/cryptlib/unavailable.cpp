// Entries this library publishes but does not provide: envelopes, user
// objects and certificate extensions. They answer CRYPT_ERROR_NOTAVAIL and
// never touch their arguments beyond clearing an output handle.
#include "entries.h"
#include "objects.h"

C_RET cryptCreateEnvelope(CRYPT_ENVELOPE *envelope, CRYPT_USER, CRYPT_FORMAT_TYPE) {
  if (!cl32::library_started()) return CRYPT_ERROR_NOTINITED;
  if (envelope) *envelope = 0;
  return CRYPT_ERROR_NOTAVAIL;
}

C_RET cryptDestroyEnvelope(CRYPT_ENVELOPE) {
  if (!cl32::library_started()) return CRYPT_ERROR_NOTINITED;
  return CRYPT_ERROR_PARAM1;  // no envelope can exist
}

C_RET cryptLogin(CRYPT_USER *user, const char *, const char *) {
  if (!cl32::library_started()) return CRYPT_ERROR_NOTINITED;
  if (user) *user = 0;
  return CRYPT_ERROR_NOTAVAIL;
}

C_RET cryptLogout(CRYPT_USER) {
  if (!cl32::library_started()) return CRYPT_ERROR_NOTINITED;
  return CRYPT_ERROR_PARAM1;  // no user object can exist
}

C_RET cryptGetCertExtension(CRYPT_HANDLE, const char *, int *critical, void *, int, int *length) {
  if (!cl32::library_started()) return CRYPT_ERROR_NOTINITED;
  if (critical) *critical = 0;
  if (length) *length = 0;
  return CRYPT_ERROR_NOTAVAIL;
}

C_RET cryptAddCertExtension(CRYPT_CERTIFICATE, const char *, int, const void *, int) {
  if (!cl32::library_started()) return CRYPT_ERROR_NOTINITED;
  return CRYPT_ERROR_NOTAVAIL;
}

C_RET cryptDeleteCertExtension(CRYPT_CERTIFICATE, const char *) {
  if (!cl32::library_started()) return CRYPT_ERROR_NOTINITED;
  return CRYPT_ERROR_NOTAVAIL;
}
