// A cl32ui.dll that publishes only the certificate viewer: the binding must
// refuse to keep it.
#include "win32.h"

namespace {

C_RET display_cert(CRYPT_CERTIFICATE, HWND) { return CRYPT_OK; }

const win32_export partial_exports[] = {
    {0, "_cryptUIDisplayCert@8", reinterpret_cast<void *>(&display_cert)},
};

}  // namespace

WIN32_DEFINE_MODULE = {WIN32_MODULE_ABI_VERSION, nullptr, partial_exports, 1, nullptr, 0, nullptr, 0, nullptr};
