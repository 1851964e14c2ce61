// The library's entry routine and the descriptor through which the loader
// finds it, the exports and the resources.
#include "dialogs/fedit.h"
#include "dialogs/stddlg.h"
#include "module/hvmi_exports.h"
#include "core/module_instance.h"
#include "module/status_panel.h"
#include "netlib/winsock_binding.h"
#include "poppass/login_throttle_store.h"
#include "poppass/session_context.h"
#include "poppass/tls_service.h"
#include "resources/module_resources.h"
#include "secure/keys.h"

namespace {

BOOL WINAPI library_entry(HINSTANCE instance, DWORD reason, LPVOID) {
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      module_instance = instance;
      if (!register_panel_class()) {
        MessageBoxA(nullptr, "register_dialog failed", "HalvernW", MB_OK);
        return 0;
      }
      return 1;
    case DLL_PROCESS_DETACH:
      winsock_shutdown();
      return 1;
    default:
      return 1;
  }
}

const win32_export module_exports[] = {
    {1, "_hvmi_init", reinterpret_cast<void *>(&_hvmi_init)},
    {2, "_hvmi_startup", reinterpret_cast<void *>(&_hvmi_startup)},
    {3, "_hvmi_state", reinterpret_cast<void *>(&_hvmi_state)},
    {4, "_hvmi_can_process", reinterpret_cast<void *>(&_hvmi_can_process)},
    {5, "_hvmi_shutdown", reinterpret_cast<void *>(&_hvmi_shutdown)},
    {6, "_hvmi_create_dialog", reinterpret_cast<void *>(&_hvmi_create_dialog)},
    {7, "core_proc", reinterpret_cast<void *>(&core_proc)},
    {8, "stddlg_proc", reinterpret_cast<void *>(&stddlg_proc)},
    {9, "enum_children", reinterpret_cast<void *>(&enum_children)},
    // Lets the host choose the password of the TLS keysets.
    {10, "keyset_set_password", reinterpret_cast<void *>(&keyset_set_password)},
    // Lets the host open the text-file editor on a file for an operator.
    {11, "edit_text_file", reinterpret_cast<void *>(static_cast<int (*)(const char *)>(&edit_text_file))},
    // Let the host open the TLS port, choose its key and make a first one.
    {12, "tls_port_configure", reinterpret_cast<void *>(&tls_port_configure)},
    {13, "tls_server_key_use", reinterpret_cast<void *>(&tls_server_key_use)},
    {14, "tls_server_key_make", reinterpret_cast<void *>(&tls_server_key_make)},
    // Let the host tell a session that its answer is an outage, ask for the
    // session's client address, and share the guessing limits with other
    // hosts through a store of its own.
    {15, "poppass_report_outage", reinterpret_cast<void *>(&poppass_report_outage)},
    {16, "poppass_client_address", reinterpret_cast<void *>(&poppass_client_address)},
    {17, "login_throttle_use_store", reinterpret_cast<void *>(&login_throttle_use_store)},
    // Lets the host say truthfully whether the service listens.
    {18, "hvmi_listening", reinterpret_cast<void *>(&hvmi_listening)},
    // Lets the host turn the TLS port's session tickets off.
    {19, "tls_tickets_configure", reinterpret_cast<void *>(&tls_tickets_configure)},
};

}  // namespace

WIN32_DEFINE_MODULE = {
    WIN32_MODULE_ABI_VERSION,
    library_entry,
    module_exports,
    sizeof(module_exports) / sizeof(module_exports[0]),
    module_strings,
    module_string_count,
    module_dialog_templates,
    module_dialog_template_count,
    &module_version_info,
};
