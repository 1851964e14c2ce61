/*
 * Fills the module's version record, which repeats 4.80 in three fields.
 */
#include "resources/module_resources.h"

const win32_version_info module_version_info = {
    "Halvern/32 POPPASS Server Module v4.80",
    "4.80",
    "HALVERNW.DLL",
    "Halvern/32",
    "4.80",
};
