/*
 * Loads cl32.dll and cl32ui.dll at run time and fills the shared entry table with the addresses of
 * their exports. Each load locates the file, loads it and binds entries by name; the two static
 * handles record which library is in memory and decide what the unload functions do. An export
 * that is absent leaves its entry null, so callers test an entry before calling through it.
 * Unloading clears the matching entries together with the handle.
 */
#include "secure/cryptlib_binding.h"

#include "textfile/file_search.h"

cryptlib_entry_table cryptlib = {};

namespace {

// Non-null exactly while the library is held; the loaded and unload functions rely on these
// handles and not on the table's entries.
HMODULE cl32_library = nullptr;
HMODULE cl32ui_library = nullptr;

// Fn is deduced from the table field, so the cast follows the field's declared type. The compiler
// cannot check that the export really has that signature, so a changed declaration in the table
// must match the library.
template <typename Fn>
void bind_entry(HMODULE library, const char *name, Fn &entry) {
  // GetProcAddress answers null for an unknown name, which also overwrites whatever the entry held
  // before. The step through void * keeps compilers from warning about a cast between unlike
  // function types.
  entry = reinterpret_cast<Fn>(reinterpret_cast<void *>(GetProcAddress(library, name)));
}

// Absent exports are not reported here: the load still succeeds, and each caller finds out by
// testing the entry it needs.
void bind_cl32(HMODULE library) {
  cryptlib_entry_table &t = cryptlib;
  bind_entry(library, "cryptInit", t.cryptInit);
  bind_entry(library, "cryptInitEx", t.cryptInitEx);
  bind_entry(library, "cryptEnd", t.cryptEnd);
  bind_entry(library, "cryptQueryCapability", t.cryptQueryCapability);
  bind_entry(library, "cryptCreateContext", t.cryptCreateContext);
  bind_entry(library, "cryptDestroyContext", t.cryptDestroyContext);
  bind_entry(library, "cryptSetAttribute", t.cryptSetAttribute);
  bind_entry(library, "cryptSetAttributeString", t.cryptSetAttributeString);
  bind_entry(library, "cryptGetAttribute", t.cryptGetAttribute);
  bind_entry(library, "cryptGetAttributeString", t.cryptGetAttributeString);
  bind_entry(library, "cryptDeleteAttribute", t.cryptDeleteAttribute);
  bind_entry(library, "cryptAddRandom", t.cryptAddRandom);
  bind_entry(library, "cryptCreateEnvelope", t.cryptCreateEnvelope);
  bind_entry(library, "cryptDestroyEnvelope", t.cryptDestroyEnvelope);
  bind_entry(library, "cryptCreateSession", t.cryptCreateSession);
  bind_entry(library, "cryptDestroySession", t.cryptDestroySession);
  bind_entry(library, "cryptPushData", t.cryptPushData);
  bind_entry(library, "cryptFlushData", t.cryptFlushData);
  bind_entry(library, "cryptPopData", t.cryptPopData);
  bind_entry(library, "cryptLogin", t.cryptLogin);
  bind_entry(library, "cryptLogout", t.cryptLogout);
  bind_entry(library, "cryptGenerateKey", t.cryptGenerateKey);
  bind_entry(library, "cryptCreateCert", t.cryptCreateCert);
  bind_entry(library, "cryptDestroyCert", t.cryptDestroyCert);
  bind_entry(library, "cryptGetCertExtension", t.cryptGetCertExtension);
  bind_entry(library, "cryptAddCertExtension", t.cryptAddCertExtension);
  bind_entry(library, "cryptDeleteCertExtension", t.cryptDeleteCertExtension);
  bind_entry(library, "cryptSignCert", t.cryptSignCert);
  bind_entry(library, "cryptCheckCert", t.cryptCheckCert);
  bind_entry(library, "cryptImportCert", t.cryptImportCert);
  bind_entry(library, "cryptExportCert", t.cryptExportCert);
  bind_entry(library, "cryptKeysetOpen", t.cryptKeysetOpen);
  bind_entry(library, "cryptKeysetClose", t.cryptKeysetClose);
  bind_entry(library, "cryptGetPublicKey", t.cryptGetPublicKey);
  bind_entry(library, "cryptGetPrivateKey", t.cryptGetPrivateKey);
  bind_entry(library, "cryptAddPublicKey", t.cryptAddPublicKey);
  bind_entry(library, "cryptAddPrivateKey", t.cryptAddPrivateKey);
  bind_entry(library, "cryptDeleteKey", t.cryptDeleteKey);
}

// Finds and loads a library of the System directory's kind; null when it
// is found nowhere or will not load.
HMODULE load_located(const char *name) {
  char path[MAX_PATH];
  if (!locate_file(name, path)) return nullptr;
  return LoadLibraryA(path);
}

}  // namespace

int32_t cryptlib_load(void) {
  HMODULE library = load_located("cl32.dll");
  if (!library) return 0;
  cl32_library = library;
  bind_cl32(library);
  // Has to follow bind_cl32, which sets the pointer tested here.
  if (cryptlib.cryptInit) cryptlib.cryptInit();
  return 1;
}

int32_t cryptlib_unload(void) {
  // Stands outside the test below, so the viewer library is released even when cl32.dll was never
  // loaded.
  cryptui_unload();
  if (cl32_library) {
    // cryptEnd is code inside the library, so it must run before FreeLibrary removes it.
    if (cryptlib.cryptEnd) cryptlib.cryptEnd();
    FreeLibrary(cl32_library);
    cl32_library = nullptr;
    // A stale entry would point into an unloaded library; a cleared one
    // makes every caller's null test refuse the call instead.
    cryptlib = {};
  }
  return 1;
}

int32_t cryptlib_loaded(void) { return cl32_library ? 1 : 0; }

// Works on a local handle and publishes it only at the end, so cryptui_loaded answers 1 only when
// both entries are bound.
int32_t cryptui_load(void) {
  HMODULE library = load_located("cl32ui.dll");
  if (!library) return 0;
  // These are stdcall export names of 32-bit Windows, where the suffix counts argument bytes: five
  // arguments of 4 bytes give @20, two give @8. Changing a parameter list in the table means
  // changing the name here too.
  bind_entry(library, "_cryptUIGenerateKey@20", cryptlib.cryptUIGenerateKey);
  bind_entry(library, "_cryptUIDisplayCert@8", cryptlib.cryptUIDisplayCert);
  if (!cryptlib.cryptUIGenerateKey || !cryptlib.cryptUIDisplayCert) {
    FreeLibrary(library);
    // One of the two may have been bound, and it would now point into the library just freed.
    cryptlib.cryptUIGenerateKey = nullptr;
    cryptlib.cryptUIDisplayCert = nullptr;
    return 0;
  }
  cl32ui_library = library;
  return 1;
}

int32_t cryptui_loaded(void) { return cl32ui_library ? 1 : 0; }

int32_t cryptui_unload(void) {
  if (cl32ui_library) {
    FreeLibrary(cl32ui_library);
    cl32ui_library = nullptr;
    cryptlib.cryptUIGenerateKey = nullptr;
    cryptlib.cryptUIDisplayCert = nullptr;
  }
  return 1;
}
