// What the loader finds in the scripted sockets library: the sockets
// entries under the ordinals of WSOCK32.DLL, and the scripting interface by
// name. No entry routine: the load always succeeds.
#include "script_state.h"
#include "scripted_entries.h"

namespace {

// Deducing F lets one helper take entries of every signature; the cast is needed because a
// function pointer does not convert to void * by itself.
template <typename F>
void *address_of(F function) {
  return reinterpret_cast<void *>(function);
}

// Each row gives an ordinal, a name and an address. The ordinal must equal the number the entry
// itself uses to take steps and record calls: accept is 1 here, and scripted_accept asks for steps
// under 1. It must also stand in known_ordinals in script_state.cpp, or script_push refuses steps
// for it. The scripting rows carry 0 because they are found by name; 0 is also what script_pending
// and script_call_count take to mean all ordinals.
const win32_export scripted_exports[] = {
    {1, "accept", address_of(&scripted_accept)},
    {2, "bind", address_of(&scripted_bind)},
    {3, "closesocket", address_of(&scripted_closesocket)},
    {4, "connect", address_of(&scripted_connect)},
    {5, "getpeername", address_of(&scripted_getpeername)},
    {8, "htonl", address_of(&scripted_htonl)},
    {9, "htons", address_of(&scripted_htons)},
    {10, "inet_addr", address_of(&scripted_inet_addr)},
    {11, "inet_ntoa", address_of(&scripted_inet_ntoa)},
    {12, "ioctlsocket", address_of(&scripted_ioctlsocket)},
    {13, "listen", address_of(&scripted_listen)},
    {16, "recv", address_of(&scripted_recv)},
    {17, "recvfrom", address_of(&scripted_recvfrom)},
    {18, "select", address_of(&scripted_select)},
    {19, "send", address_of(&scripted_send)},
    {20, "sendto", address_of(&scripted_sendto)},
    {21, "setsockopt", address_of(&scripted_setsockopt)},
    {22, "shutdown", address_of(&scripted_shutdown)},
    {23, "socket", address_of(&scripted_socket)},
    {52, "gethostbyname", address_of(&scripted_gethostbyname)},
    {57, "gethostname", address_of(&scripted_gethostname)},
    {101, "WSAAsyncSelect", address_of(&scripted_WSAAsyncSelect)},
    {103, "WSAAsyncGetHostByName", address_of(&scripted_WSAAsyncGetHostByName)},
    {111, "WSAGetLastError", address_of(&scripted_WSAGetLastError)},
    {113, "WSACancelBlockingCall", address_of(&scripted_WSACancelBlockingCall)},
    {115, "WSAStartup", address_of(&scripted_WSAStartup)},
    {116, "WSACleanup", address_of(&scripted_WSACleanup)},
    {0, SCRIPT_RESET_NAME, address_of(&script_reset)},
    {0, SCRIPT_PUSH_NAME, address_of(&script_push)},
    {0, SCRIPT_PENDING_NAME, address_of(&script_pending)},
    {0, SCRIPT_CALL_COUNT_NAME, address_of(&script_call_count)},
    {0, SCRIPT_CALL_AT_NAME, address_of(&script_call_at)},
    {0, SCRIPT_SENT_NAME, address_of(&script_sent)},
    {0, SCRIPT_STARTUPS_NAME, address_of(&script_startups)},
};

}  // namespace

// The row count is the table's size divided by the size of one row, so a row added above is
// counted without a change here.
WIN32_DEFINE_MODULE = {WIN32_MODULE_ABI_VERSION, nullptr, scripted_exports, sizeof scripted_exports / sizeof scripted_exports[0],
                       nullptr, 0, nullptr, 0, nullptr};
