// Module resources: dialog templates, the version information and the
// string table, all found through the module handle. An HRSRC (and the
// HGLOBAL that LoadResource answers for it) is the address of the
// resource's record in the module's descriptor; it stays valid while the
// module is loaded.
#include <cstdlib>
#include <cstring>
#include <string>

#include "kernel_internal.h"
#include "loader_internal.h"

namespace {

// Numeric id of a resource name: MAKEINTRESOURCEA(n) or the text "#n";
// -1 for a name.
long resource_id(LPCSTR name) {
  if (IS_INTRESOURCE(name)) return LOWORD(name);
  if (name[0] != '#' || !name[1]) return -1;
  char *end = nullptr;
  long id = std::strtol(name + 1, &end, 10);
  return *end == '\0' && id >= 0 && id <= 0xFFFF ? id : -1;
}

bool dialog_matches(const win32_dialog_template &dialog, LPCSTR name) {
  if (!dialog.name) return false;
  long wanted = resource_id(name);
  if (wanted >= 0) return resource_id(dialog.name) == wanted;
  return hwin32::names_equal(dialog.name, name);
}

}  // namespace

WIN32_API HRSRC WINAPI FindResourceA(HMODULE module, LPCSTR name, LPCSTR type) {
  const win32_module_descriptor *descriptor = hwin32::descriptor_of(module);
  if (!descriptor) return nullptr;
  if (!name) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  if (type == RT_DIALOG) {
    for (size_t i = 0; i < descriptor->dialog_count; ++i)
      if (dialog_matches(descriptor->dialogs[i], name))
        return reinterpret_cast<HRSRC>(const_cast<win32_dialog_template *>(&descriptor->dialogs[i]));
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  if (type == RT_VERSION) {
    // The version resource has the id 1 (VS_VERSION_INFO).
    if (descriptor->version && resource_id(name) == 1)
      return reinterpret_cast<HRSRC>(const_cast<win32_version_info *>(descriptor->version));
    SetLastError(descriptor->version ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
    return nullptr;
  }
  SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
  return nullptr;
}

WIN32_API HGLOBAL WINAPI LoadResource(HMODULE, HRSRC resource) {
  if (!resource) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return resource;
}

WIN32_API LPVOID WINAPI LockResource(HGLOBAL resource) { return resource; }

WIN32_API const win32_string_resource *win32_find_string(HMODULE module, UINT id) {
  const win32_module_descriptor *descriptor = hwin32::descriptor_of(module);
  if (!descriptor) return nullptr;
  for (size_t i = 0; i < descriptor->string_count; ++i)
    if (descriptor->strings[i].id == id) return &descriptor->strings[i];
  SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
  return nullptr;
}
