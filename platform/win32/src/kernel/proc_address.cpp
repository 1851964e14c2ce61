// GetProcAddress over the export table that a module publishes.
#include <cstring>

#include "loader_internal.h"

WIN32_API FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR name) {
  std::lock_guard<std::recursive_mutex> guard(hwin32::loader_lock());
  const win32_module_descriptor *descriptor = hwin32::descriptor_of(module);
  if (!descriptor) return nullptr;
  // A null name also passes this test, as ordinal 0, which the next check sends straight to
  // ERROR_PROC_NOT_FOUND.
  bool by_ordinal = IS_INTRESOURCE(name);
  WORD ordinal = LOWORD(name);
  if (name && (!by_ordinal || ordinal != 0)) {
    for (size_t i = 0; i < descriptor->export_count; ++i) {
      const win32_export &e = descriptor->exports[i];
      bool match = by_ordinal ? e.ordinal == ordinal : (e.name && std::strcmp(e.name, name) == 0);
      // An entry without an address does not end the search. Names match by exact case, and the
      // first usable entry wins.
      if (match && e.address) return reinterpret_cast<FARPROC>(e.address);
    }
  }
  SetLastError(ERROR_PROC_NOT_FOUND);
  return nullptr;
}
