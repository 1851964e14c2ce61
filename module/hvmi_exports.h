// The module interface that the host drives, exported by HALVERNW.DLL under
// these exact names. The host binds them with GetProcAddress.
#pragma once

#include <cstdint>
#include <type_traits>

#include "core/host_interface.h"
#include "win32.h"

// Copies the host table (the module calls the host only through its copy),
// keeps the module name, seeds the random generator, reads the
// configuration and puts the short name (at most 11 characters) into
// result (12 bytes). Always 1.
extern "C" int16_t _hvmi_init(const char *module_name, const host_interface_table *table, char *result);
// Starts the supervisor thread. Always 1.
extern "C" int32_t _hvmi_startup(void);
// Answers the status word from before any change: 0x81 enabled or 0x42
// disabled, plus 0x10000 while no session is running; no other bit. With set
// nonzero, flags 0x01/0x80 enable, then 0x02/0x40 disable, then 0x04/0x100
// invert the service; a request that leaves it enabled also starts again
// a listener that stopped on a failure.
extern "C" uint32_t _hvmi_state(int32_t set, int32_t flags);
// Always 0.
extern "C" int32_t _hvmi_can_process(void);
// "hvmi_listening", beside the six: 1 while the listener holds its port
// (and the TLS port when one is configured), 0 otherwise: disabled,
// starting, or stopped on a failure. The status word has no room for it.
extern "C" int32_t hvmi_listening(void);
// Stops the service in order: the listener stops accepting, every session
// is woken and ends, and then the sockets library is released whatever its
// user count (waiting at most 10 s for the threads). Always 1.
extern "C" int16_t _hvmi_shutdown(void);
// Titles parent with string 1 and creates the status panel inside it; the
// panel's handle, or null on failure.
extern "C" HWND _hvmi_create_dialog(HWND parent);

typedef int16_t (*hvmi_init_fn)(const char *, const host_interface_table *, char *);
typedef int32_t (*hvmi_startup_fn)(void);
typedef uint32_t (*hvmi_state_fn)(int32_t, int32_t);
typedef int32_t (*hvmi_can_process_fn)(void);
typedef int16_t (*hvmi_shutdown_fn)(void);
typedef HWND (*hvmi_create_dialog_fn)(HWND);
typedef int32_t (*hvmi_listening_fn)(void);

// The six exports as a host binds them from the loaded module.
struct hvmi_entry_points {
  hvmi_init_fn init = nullptr;
  hvmi_startup_fn startup = nullptr;
  hvmi_state_fn state = nullptr;
  hvmi_can_process_fn can_process = nullptr;
  hvmi_shutdown_fn shutdown = nullptr;
  hvmi_create_dialog_fn create_dialog = nullptr;
};

// Binds all six by name from module. Null when every one was found;
// otherwise the name of the first export missing (the others are bound as
// far as they were found).
inline const char *hvmi_bind_entry_points(HMODULE module, hvmi_entry_points *entries) {
  const char *missing = nullptr;
  auto bind = [&](const char *name, auto *slot) {
    *slot = reinterpret_cast<std::remove_pointer_t<decltype(slot)>>(
        reinterpret_cast<void *>(GetProcAddress(module, name)));
    if (!*slot && !missing) missing = name;
  };
  bind("_hvmi_init", &entries->init);
  bind("_hvmi_startup", &entries->startup);
  bind("_hvmi_state", &entries->state);
  bind("_hvmi_can_process", &entries->can_process);
  bind("_hvmi_shutdown", &entries->shutdown);
  bind("_hvmi_create_dialog", &entries->create_dialog);
  return missing;
}

// Status word bits.
constexpr uint32_t hvmi_status_enabled = 0x81;
constexpr uint32_t hvmi_status_disabled = 0x42;
constexpr uint32_t hvmi_status_idle = 0x10000;  // no session is running
