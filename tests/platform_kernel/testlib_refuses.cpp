// A stand-in library whose entry routine refuses the load.
#include "tests/platform_kernel/testlib_entry_log.h"

namespace {
BOOL WINAPI entry(HINSTANCE, DWORD reason, LPVOID) {
  testlib_log_entry(reason);
  return reason == DLL_PROCESS_ATTACH ? FALSE : TRUE;
}
}  // namespace

WIN32_DEFINE_MODULE = {WIN32_MODULE_ABI_VERSION, entry};
