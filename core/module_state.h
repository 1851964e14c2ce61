// Module-wide state: one instance per process, shared by the module shell,
// the listener and the sessions.
#pragma once

#include <atomic>
#include <cstdint>

#include "win32.h"

constexpr uint16_t listening_port = 106;
constexpr unsigned int session_stack_size = 32768;
constexpr unsigned int supervisor_stack_size = 20480;

// Written by _hvmi_state from any host thread, polled by the supervisor and
// the listener; a single byte read and written whole.
extern std::atomic<uint8_t> enabled_flag;

// The listening socket while the listener runs; INVALID_SOCKET otherwise.
// Only the listener writes it.
extern std::atomic<SOCKET> listening_socket;

// 1 while the listener holds an open, listening socket; 0 while no listener
// runs (the service disabled, starting, or stopped by a failure).
extern std::atomic<uint8_t> service_listening;

// Set once by _hvmi_shutdown: the supervisor and the listener end, and no
// session is started any more.
extern std::atomic<uint8_t> service_stopping;

// Supervisor threads started by _hvmi_startup that have not ended yet (they
// end only once service_stopping is set).
extern std::atomic<int32_t> supervisors_running;

// Counts the host's requests to enable the service (_hvmi_state setting the
// enabled flag). A listener that stopped on a failure is started again at
// the next request.
extern std::atomic<uint32_t> enable_requests;

// The configured alias file path (an allocator block, ID 7600), or null.
// Published by read_configuration (normally before the service starts);
// a published text is never changed or released while the module lives.
extern std::atomic<char *> alias_file_path;

// Keeps a block that other threads may still be reading (a replaced table
// copy or alias path) for the life of the module instead of releasing it.
void retire_shared_block(void *block);

// The status panel, null until _hvmi_create_dialog; written once.
extern std::atomic<HWND> panel_window;

// Accepted connections (the listener is the only writer) and refused logins
// (raised by any session). They never reset.
extern std::atomic<int32_t> connections_counter;
extern std::atomic<int32_t> errors_counter;
