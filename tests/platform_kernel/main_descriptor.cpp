// The test program's own descriptor: GetModuleHandleA(NULL) and a null
// module in GetProcAddress and the resource calls reach it.
#include "win32.h"

namespace {

int main_program_export() { return 99; }

const win32_export exports[] = {{1, "main_program_export", reinterpret_cast<void *>(&main_program_export)}};
const win32_string_resource strings[] = {{7, "from the main program"}};

}  // namespace

WIN32_DEFINE_MAIN_MODULE = {WIN32_MODULE_ABI_VERSION, nullptr, exports, 1, strings, 1};
