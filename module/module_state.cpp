/*
 * Defines state shared across the module; the service starts enabled, without a listening socket.
 */
#include "module/module_state.h"

std::atomic<uint8_t> enabled_flag{1};
std::atomic<SOCKET> listening_socket{INVALID_SOCKET};
char *alias_file_path = nullptr;
std::atomic<HWND> panel_window{nullptr};
std::atomic<int32_t> connections_counter{0};
std::atomic<int32_t> errors_counter{0};
