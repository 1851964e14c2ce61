// A stand-in library whose entry routine accepts the load; it publishes
// exports by ordinal and by name, a string table, two dialog templates and
// version information.
#include "tests/platform_kernel/testlib_entry_log.h"

namespace {

BOOL WINAPI entry(HINSTANCE, DWORD reason, LPVOID) {
  testlib_log_entry(reason);
  return TRUE;
}

int add(int a, int b) { return a + b; }
int twice(int a) { return 2 * a; }
int by_name_only() { return 17; }
int by_ordinal_only() { return 23; }

const win32_export exports[] = {
    {1, "add", reinterpret_cast<void *>(&add)},
    {2, "_twice@4", reinterpret_cast<void *>(&twice)},
    {0, "by_name_only", reinterpret_cast<void *>(&by_name_only)},
    {9, nullptr, reinterpret_cast<void *>(&by_ordinal_only)},
};

const win32_string_resource strings[] = {{1, "Test Library"}, {1000, "User %s"}};

const win32_dialog_item items[] = {{"STATIC", "Label", -1, 0, 0, 1, 2, 30, 8}};
const win32_dialog_template dialogs[] = {
    {"TESTDLG", 0, 0, 0, 0, 100, 50, nullptr, "Named", nullptr, 0, items, 1},
    {"#101", 0, 0, 0, 0, 80, 40, nullptr, "Numbered", nullptr, 0, nullptr, 0},
};

const win32_version_info version = {"Kernel test library", "1.0", "KTESTOK.DLL", "tests", "1.0"};

}  // namespace

WIN32_DEFINE_MODULE = {WIN32_MODULE_ABI_VERSION, entry,   exports, 4, strings, 2,
                       dialogs,                  2,       &version};
