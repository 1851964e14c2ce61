// What WSOCK32.DLL publishes to the loader: its entry routine and its
// entries under the ordinals and names of Windows Sockets 1.1.
#include <type_traits>

#include "entries.h"

namespace {
// Describes the socket library to the loader: a table of ordinal, name and address for every
// entry, and a module record that points to the table and the entry routine. The static assertions
// compare each function's type with the pointer type its callers use. They matter because
// address_of turns every function into a plain void *, after which a wrong argument list or
// calling convention would go unnoticed. A new entry needs a declaration in entries.h, an
// assertion and a table row.
template <typename Fn>
void *address_of(Fn fn) {
  // C++ leaves the conversion of a function pointer to void * to the implementation; POSIX systems
  // support it, as dlsym depends on it.
  return reinterpret_cast<void *>(fn);
}

// Each entry has exactly the signature the network library binds it with.
static_assert(std::is_same_v<decltype(&wsock_accept), winsock_accept_fn>);
// The comparison is exact: dropping const from the address parameter would already stop the build.
static_assert(std::is_same_v<decltype(&wsock_bind), winsock_bind_fn>);
// Only the declarations in entries.h are checked. A definition with other parameter types would be
// a separate overload, and the address taken in the table would then fail to link.
static_assert(std::is_same_v<decltype(&wsock_closesocket), winsock_closesocket_fn>);
static_assert(std::is_same_v<decltype(&wsock_connect), winsock_connect_fn>);
static_assert(std::is_same_v<decltype(&wsock_getpeername), winsock_getpeername_fn>);
static_assert(std::is_same_v<decltype(&wsock_getsockname), winsock_getsockname_fn>);
static_assert(std::is_same_v<decltype(&wsock_getsockopt), winsock_getsockopt_fn>);
static_assert(std::is_same_v<decltype(&wsock_htonl), winsock_htonl_fn>);
static_assert(std::is_same_v<decltype(&wsock_htons), winsock_htons_fn>);
static_assert(std::is_same_v<decltype(&wsock_inet_addr), winsock_inet_addr_fn>);
static_assert(std::is_same_v<decltype(&wsock_inet_ntoa), winsock_inet_ntoa_fn>);
static_assert(std::is_same_v<decltype(&wsock_ioctlsocket), winsock_ioctlsocket_fn>);
static_assert(std::is_same_v<decltype(&wsock_listen), winsock_listen_fn>);
// wsock_ntohl has the same type as wsock_htonl, as the two 16-bit functions have between them, so
// the assertions cannot catch a mix-up within either pair; the table rows must be right by
// themselves.
static_assert(std::is_same_v<decltype(&wsock_ntohl), winsock_ntohl_fn>);
static_assert(std::is_same_v<decltype(&wsock_ntohs), winsock_ntohs_fn>);
static_assert(std::is_same_v<decltype(&wsock_recv), winsock_recv_fn>);
static_assert(std::is_same_v<decltype(&wsock_recvfrom), winsock_recvfrom_fn>);
static_assert(std::is_same_v<decltype(&wsock_select), winsock_select_fn>);
static_assert(std::is_same_v<decltype(&wsock_send), winsock_send_fn>);
// Here the address is const and its length is passed by value, while wsock_recvfrom takes both
// through writable pointers, so exchanging the two would not compile.
static_assert(std::is_same_v<decltype(&wsock_sendto), winsock_sendto_fn>);
static_assert(std::is_same_v<decltype(&wsock_setsockopt), winsock_setsockopt_fn>);
static_assert(std::is_same_v<decltype(&wsock_shutdown), winsock_shutdown_fn>);
static_assert(std::is_same_v<decltype(&wsock_socket), winsock_socket_fn>);
static_assert(std::is_same_v<decltype(&wsock_gethostbyname), winsock_gethostbyname_fn>);
static_assert(std::is_same_v<decltype(&wsock_gethostname), winsock_gethostname_fn>);
static_assert(std::is_same_v<decltype(&wsock_WSAAsyncSelect), winsock_WSAAsyncSelect_fn>);
static_assert(std::is_same_v<decltype(&wsock_WSAAsyncGetHostByName), winsock_WSAAsyncGetHostByName_fn>);
static_assert(std::is_same_v<decltype(&wsock_WSAGetLastError), winsock_WSAGetLastError_fn>);
static_assert(std::is_same_v<decltype(&wsock_WSASetLastError), winsock_WSASetLastError_fn>);
static_assert(std::is_same_v<decltype(&wsock_WSACancelBlockingCall), winsock_WSACancelBlockingCall_fn>);
static_assert(std::is_same_v<decltype(&wsock_WSAStartup), winsock_WSAStartup_fn>);
static_assert(std::is_same_v<decltype(&wsock_WSACleanup), winsock_WSACleanup_fn>);

// The published ordinal assignment of WSOCK32.DLL 1.1. Every entry can
// also be found by its name.
const win32_export exports[] = {
    {1, "accept", address_of(&wsock_accept)},
    {2, "bind", address_of(&wsock_bind)},
    {3, "closesocket", address_of(&wsock_closesocket)},
    {4, "connect", address_of(&wsock_connect)},
    {5, "getpeername", address_of(&wsock_getpeername)},
    {6, "getsockname", address_of(&wsock_getsockname)},
    {7, "getsockopt", address_of(&wsock_getsockopt)},
    {8, "htonl", address_of(&wsock_htonl)},
    {9, "htons", address_of(&wsock_htons)},
    {10, "inet_addr", address_of(&wsock_inet_addr)},
    {11, "inet_ntoa", address_of(&wsock_inet_ntoa)},
    {12, "ioctlsocket", address_of(&wsock_ioctlsocket)},
    {13, "listen", address_of(&wsock_listen)},
    {14, "ntohl", address_of(&wsock_ntohl)},
    {15, "ntohs", address_of(&wsock_ntohs)},
    {16, "recv", address_of(&wsock_recv)},
    {17, "recvfrom", address_of(&wsock_recvfrom)},
    {18, "select", address_of(&wsock_select)},
    {19, "send", address_of(&wsock_send)},
    {20, "sendto", address_of(&wsock_sendto)},
    {21, "setsockopt", address_of(&wsock_setsockopt)},
    {22, "shutdown", address_of(&wsock_shutdown)},
    {23, "socket", address_of(&wsock_socket)},
    {52, "gethostbyname", address_of(&wsock_gethostbyname)},
    {57, "gethostname", address_of(&wsock_gethostname)},
    {101, "WSAAsyncSelect", address_of(&wsock_WSAAsyncSelect)},
    {103, "WSAAsyncGetHostByName", address_of(&wsock_WSAAsyncGetHostByName)},
    {111, "WSAGetLastError", address_of(&wsock_WSAGetLastError)},
    {112, "WSASetLastError", address_of(&wsock_WSASetLastError)},
    {113, "WSACancelBlockingCall", address_of(&wsock_WSACancelBlockingCall)},
    {115, "WSAStartup", address_of(&wsock_WSAStartup)},
    {116, "WSACleanup", address_of(&wsock_WSACleanup)},
};
}  // namespace

// Nothing is set up or released on attach or detach, as that is left to wsock_WSAStartup and
// wsock_WSACleanup. Returning FALSE on process attach would make the load fail.
BOOL WINAPI wsock_entry(HINSTANCE, DWORD, LPVOID) { return TRUE; }

// The values are matched to the record's fields by position, so their order must follow its
// declaration. The count comes from the array itself, now 32 rows, and grows with each added row.
// It is not the highest ordinal: the numbers have gaps, so ordinal 52 sits at index 23 and a row
// must be found by its ordinal field, not by using the ordinal as an index.
WIN32_DEFINE_MODULE = {WIN32_MODULE_ABI_VERSION, wsock_entry, exports, sizeof exports / sizeof exports[0],
                       nullptr, 0, nullptr, 0, nullptr};
