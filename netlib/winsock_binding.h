// The binding of the sockets library (WSOCK32.DLL, Windows Sockets 1.1):
// where the library file comes from, the count of its users, loading,
// binding by ordinal and starting it at the first use, stopping and
// unloading it when the last user lets go or the module shuts down, and the
// texts of sockets error codes.
//
// Every other sockets call of the library, the listener and the sessions
// goes through the entry table `winsock`. Its entries are null until the
// first successful winsock_acquire; they keep their values after a release
// (a new acquisition binds them again). A caller uses them only while it
// holds a use (between winsock_acquire answering 1 and its winsock_release).
#pragma once

#include <atomic>
#include <cstdint>

#include "netlib/atomic_entry.h"
#include "win32.h"

// The 27 entries, in ordinal order (the ordinal in the comment).
struct winsock_entry_table {
  atomic_entry<winsock_accept_fn> accept;                              // 1
  atomic_entry<winsock_bind_fn> bind;                                  // 2
  atomic_entry<winsock_closesocket_fn> closesocket;                    // 3
  atomic_entry<winsock_connect_fn> connect;                            // 4
  atomic_entry<winsock_getpeername_fn> getpeername;                    // 5
  atomic_entry<winsock_htonl_fn> htonl;                                // 8
  atomic_entry<winsock_htons_fn> htons;                                // 9
  atomic_entry<winsock_inet_addr_fn> inet_addr;                        // 10
  atomic_entry<winsock_inet_ntoa_fn> inet_ntoa;                        // 11
  atomic_entry<winsock_ioctlsocket_fn> ioctlsocket;                    // 12
  atomic_entry<winsock_listen_fn> listen;                              // 13
  atomic_entry<winsock_recv_fn> recv;                                  // 16
  atomic_entry<winsock_recvfrom_fn> recvfrom;                          // 17
  atomic_entry<winsock_select_fn> select;                              // 18
  atomic_entry<winsock_send_fn> send;                                  // 19
  atomic_entry<winsock_sendto_fn> sendto;                              // 20
  atomic_entry<winsock_setsockopt_fn> setsockopt;                      // 21
  atomic_entry<winsock_shutdown_fn> shutdown;                          // 22
  atomic_entry<winsock_socket_fn> socket;                              // 23
  atomic_entry<winsock_gethostbyname_fn> gethostbyname;                // 52
  atomic_entry<winsock_gethostname_fn> gethostname;                    // 57
  atomic_entry<winsock_WSAAsyncSelect_fn> WSAAsyncSelect;              // 101
  atomic_entry<winsock_WSAAsyncGetHostByName_fn> WSAAsyncGetHostByName;  // 103
  atomic_entry<winsock_WSAGetLastError_fn> WSAGetLastError;            // 111
  atomic_entry<winsock_WSACancelBlockingCall_fn> WSACancelBlockingCall;  // 113
  atomic_entry<winsock_WSAStartup_fn> WSAStartup;                      // 115
  atomic_entry<winsock_WSACleanup_fn> WSACleanup;                      // 116
};

// The library-wide entry table; call an entry as winsock.recv(s, buf, n, 0).
extern winsock_entry_table winsock;

// The sockets library's file name, searched for by winsock_setup.
constexpr const char winsock_library_name[] = "WSOCK32.DLL";

// Prepares the library path; loads nothing. 1 when the library can be
// acquired later (path set, or already loaded), 0 when not: the option
// option_no_sockets is set, or WSOCK32.DLL is found nowhere. Always resets
// the description to "(Not loaded)" and, unless option_no_sockets is set,
// makes the library unload as soon as its last user releases it.
int32_t winsock_setup(void);

// 1 when the library is loaded, bound and started and the caller counts as
// one user; 0 when not (no path set, the load or the start failed), and the
// caller then does not count. The first call of the process also fills the
// transport table.
int32_t winsock_acquire(void);

// Takes one user off the count, forced or not (so the count may go below 0
// after a forced release). The library is stopped and unloaded by a forced
// release, or by a non-forced one that brings the count to 0 after
// winsock_setup; otherwise it stays loaded.
void winsock_release(int32_t force);

// winsock_release(1): used by the module's shutdown and detach.
void winsock_shutdown(void);

// Before winsock_setup: whether the library is loaded and started; after
// it: whether a library path is set.
int32_t winsock_available(void);

// The calling thread's last sockets error code (WSANOTINITIALISED while the
// library has never been bound).
int32_t winsock_last_error(void);

// The text of a sockets error code for transcript lines; codes outside
// 10035..10071 give "no error description available". Never null; static
// text, not to be released.
const char *winsock_error_text(int32_t code);

// Binds every entry of the table by ordinal from the held library handle;
// an entry the library lacks becomes null, unreported. 1 when bound, 0 when
// no handle is held. Called only by winsock_acquire (under its lock).
int32_t winsock_bind(void);

// The sockets user count: acquisitions minus releases. Read without a lock
// (for _hvmi_state).
int32_t winsock_user_count(void);

// Whether the library is loaded and started (the loaded flag).
int32_t winsock_loaded(void);

// Copies the sockets description ("(Not loaded)" after winsock_setup, then
// the text the library reported at its last start; empty before either)
// into buffer (size bytes, cut to fit). Returns buffer.
char *winsock_description(char *buffer, int32_t size);

// Copies the sockets library path (empty when none) into buffer (size
// bytes, cut to fit). Returns buffer.
char *winsock_library_path(char *buffer, int32_t size);

// ---- Test hooks --------------------------------------------------------------
// Not used by the module. They let a test choose which sockets library the
// binding loads and start from the state the process had at load.

// Sets the library path to a copy of path (a Windows path to a library
// with the WSOCK32.DLL ordinals, such as the scripted stand-in), or clears
// it for null; a later winsock_setup keeps a path set here (unless
// option_plain_name is set). 1 when done; 0 while a library handle is
// held (release it first) or when the copy cannot be made.
int32_t winsock_set_library_path(const char *path);

// Forgets all binding state: unloads a held library (as a forced release
// would), then clears the path, the description, the user count, the loaded
// flag, the unload-when-idle switch, the entry table and the transport
// table, as they are at load.
void winsock_debug_reset(void);
