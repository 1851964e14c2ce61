// LoadStringA and LoadCursorA.
#include <cstring>

#include "user_internal.h"

WIN32_API int WINAPI LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int size) {
  if (!buffer || size <= 0) return 0;
  buffer[0] = '\0';
  const win32_string_resource *found = win32_find_string(instance, id);
  if (!found || !found->text) return 0;
  return hwin32::user::copy_text(found->text, buffer, size);
}

WIN32_API HCURSOR WINAPI LoadCursorA(HINSTANCE instance, LPCSTR name) {
  // The one system cursor there is; its handle is a fixed token.
  if (!instance && name == IDC_ARROW) return reinterpret_cast<HCURSOR>(static_cast<uintptr_t>(0x10003));
  SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
  return nullptr;
}
