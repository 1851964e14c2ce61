// Every dialog template of the module, as the loader finds them by name.
#include "resources/module_resources.h"

#if __has_include("resources/fedit_dialog.h")
#include "resources/fedit_dialog.h"
#define HALVERN_HAS_FEDIT 1
#endif

const win32_dialog_template module_dialog_templates[] = {
    hwd_dialog_template,
#ifdef HALVERN_HAS_FEDIT
    fedit_dialog_template,
#endif
};
const size_t module_dialog_template_count = sizeof(module_dialog_templates) / sizeof(module_dialog_templates[0]);
