// cl32.dll's module descriptor: the 38 entries by name and the entry
// routine, which releases every object when the library is unloaded.
#include "entries.h"
#include "objects.h"
#include "socket_io.h"

namespace {

// Describes the library to the module loader: a table pairing each entry's name with its address,
// a version record, and an entry routine. The routine acts only on process detach, when it drops
// the remaining objects and then the socket support; for other reasons it just reports success.
BOOL WINAPI cl32_entry(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_DETACH) {
    // Objects go first, so that any of them still using the socket code is finished before that
    // code is cleaned up.
    cl32::object_remove_all();
    cl32::socket_bio_cleanup();
  }
  return TRUE;
}

// The published name is the function's own spelling, so renaming a function also renames its
// export and breaks callers that look it up by name.
#define CL32_EXPORT(name) {0, #name, reinterpret_cast<void *>(&name)}

const win32_export cl32_exports[] = {
    CL32_EXPORT(cryptInit),
    CL32_EXPORT(cryptInitEx),
    CL32_EXPORT(cryptEnd),
    CL32_EXPORT(cryptQueryCapability),
    CL32_EXPORT(cryptCreateContext),
    CL32_EXPORT(cryptDestroyContext),
    CL32_EXPORT(cryptSetAttribute),
    CL32_EXPORT(cryptSetAttributeString),
    CL32_EXPORT(cryptGetAttribute),
    CL32_EXPORT(cryptGetAttributeString),
    CL32_EXPORT(cryptDeleteAttribute),
    CL32_EXPORT(cryptAddRandom),
    CL32_EXPORT(cryptCreateEnvelope),
    CL32_EXPORT(cryptDestroyEnvelope),
    CL32_EXPORT(cryptCreateSession),
    CL32_EXPORT(cryptDestroySession),
    CL32_EXPORT(cryptPushData),
    CL32_EXPORT(cryptFlushData),
    CL32_EXPORT(cryptPopData),
    CL32_EXPORT(cryptLogin),
    CL32_EXPORT(cryptLogout),
    CL32_EXPORT(cryptGenerateKey),
    CL32_EXPORT(cryptCreateCert),
    CL32_EXPORT(cryptDestroyCert),
    CL32_EXPORT(cryptGetCertExtension),
    CL32_EXPORT(cryptAddCertExtension),
    CL32_EXPORT(cryptDeleteCertExtension),
    CL32_EXPORT(cryptSignCert),
    CL32_EXPORT(cryptCheckCert),
    CL32_EXPORT(cryptImportCert),
    CL32_EXPORT(cryptExportCert),
    CL32_EXPORT(cryptKeysetOpen),
    CL32_EXPORT(cryptKeysetClose),
    CL32_EXPORT(cryptGetPublicKey),
    CL32_EXPORT(cryptGetPrivateKey),
    CL32_EXPORT(cryptAddPublicKey),
    CL32_EXPORT(cryptAddPrivateKey),
    CL32_EXPORT(cryptDeleteKey),
};
// Adding or dropping a table row stops the build until the count here is changed too.
static_assert(sizeof cl32_exports / sizeof cl32_exports[0] == 38, "cl32.dll publishes 38 entries");

const win32_version_info cl32_version = {"Security toolkit stand-in over OpenSSL", "3.0.0", "cl32.dll",
                                         "HalvernW platform", "3.0.0"};

}  // namespace

WIN32_DEFINE_MODULE = {WIN32_MODULE_ABI_VERSION, cl32_entry, cl32_exports, sizeof cl32_exports / sizeof cl32_exports[0],
                       nullptr, 0, nullptr, 0, &cl32_version};
