/*
 * Pairs the string ids with their texts; a text with %s takes one string argument, and the count
 * follows the array when rows change.
 */
#include "resources/module_resources.h"

const win32_string_resource module_strings[] = {
    {string_panel_caption, "Halvern PopPass Server"},
    {string_short_name, "HalvernW"},
    {string_server_name, "HalvernW PopPass Server"},
    {string_not_known, "%s is not known at this site.\r\n"},
    {string_password_failure, "HalvernW: User %s, password failure"},
    {string_password_changed, "HalvernW: User %s, password changed OK"},
};
const size_t module_string_count = sizeof(module_strings) / sizeof(module_strings[0]);
