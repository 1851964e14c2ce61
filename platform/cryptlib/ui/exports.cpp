// cl32ui.dll's module descriptor.
#include "ui_entries.h"

C_RET cryptUIGenerateKey(CRYPT_USER, CRYPT_CONTEXT *context, CRYPT_CERTIFICATE *certificate, char *, HWND) {
  if (context) *context = 0;
  if (certificate) *certificate = 0;
  return CRYPT_ERROR_NOTAVAIL;
}

namespace {

// The suffix counts argument bytes in 32-bit stdcall: five 4-byte arguments make @20, two make @8.
const win32_export cl32ui_exports[] = {
    {0, "_cryptUIGenerateKey@20", reinterpret_cast<void *>(&cryptUIGenerateKey)},
    {0, "_cryptUIDisplayCert@8", reinterpret_cast<void *>(&cryptUIDisplayCert)},
};

}  // namespace

// The 2 is the length of cl32ui_exports and must change with it.
WIN32_DEFINE_MODULE = {WIN32_MODULE_ABI_VERSION, nullptr, cl32ui_exports, 2, nullptr, 0, nullptr, 0, nullptr};
