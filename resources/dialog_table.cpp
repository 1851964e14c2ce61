// Every dialog template of the module, as the loader finds them by name.
#include "resources/module_resources.h"

#include "resources/fedit_dialog.h"

const win32_dialog_template module_dialog_templates[] = {
    hwd_dialog_template,
    fedit_dialog_template,
};
const size_t module_dialog_template_count = sizeof(module_dialog_templates) / sizeof(module_dialog_templates[0]);
