// Windows Sockets 1.1: the types, constants and entry signatures that the
// network library binds from WSOCK32.DLL and that the stand-in implements.
// Sockets are 32-bit values; the fd_set is Winsock's (a count and an
// array), so descriptor values are not limited by the set size.
#pragma once

#include "types.h"

// The C library declares BSD names of its own (u_char ... u_long, and
// FD_SETSIZE for its select) as soon as any standard header pulls in
// <sys/types.h>, which <string> and <cstdlib> do. Its u_long is 64 bits,
// Winsock's is 32, so the C library's declarations are taken first and
// u_long is then made to name Winsock's type in everything that follows,
// whatever order a source file includes its headers in.
#if __has_include(<sys/types.h>)
#include <sys/types.h>
#endif

typedef uint32_t SOCKET;
typedef uint8_t u_char;    // the same types as the C library's, where it has them
typedef uint16_t u_short;
typedef uint32_t u_int;
typedef uint32_t winsock_u_long;
#define u_long winsock_u_long  // 32 bits, as on Windows

#define INVALID_SOCKET ((SOCKET)(~0u))
#define SOCKET_ERROR (-1)

// Winsock's set size, kept apart from the C library's FD_SETSIZE (1024),
// which is defined in every file that includes a standard header.
#define WINSOCK_FD_SETSIZE 64

struct winsock_fd_set {
  u_int fd_count;
  SOCKET fd_array[WINSOCK_FD_SETSIZE];
};
static_assert(sizeof(winsock_fd_set) == 4 + 4 * WINSOCK_FD_SETSIZE, "a Winsock set is a count and 64 sockets");

inline void winsock_fd_zero(winsock_fd_set *set) { set->fd_count = 0; }
inline void winsock_fd_add(SOCKET s, winsock_fd_set *set) {
  for (u_int i = 0; i < set->fd_count; ++i)
    if (set->fd_array[i] == s) return;
  if (set->fd_count < WINSOCK_FD_SETSIZE) set->fd_array[set->fd_count++] = s;
}
inline int winsock_fd_isset(SOCKET s, const winsock_fd_set *set) {
  for (u_int i = 0; i < set->fd_count; ++i)
    if (set->fd_array[i] == s) return 1;
  return 0;
}

struct winsock_timeval {
  int32_t tv_sec;
  int32_t tv_usec;
};

struct winsock_in_addr {
  u_long s_addr;  // network byte order
};

struct winsock_sockaddr {
  u_short sa_family;
  char sa_data[14];
};

struct winsock_sockaddr_in {
  int16_t sin_family;
  u_short sin_port;  // network byte order
  winsock_in_addr sin_addr;
  char sin_zero[8];
};
static_assert(sizeof(winsock_sockaddr_in) == 16, "a Winsock IPv4 address record is 16 bytes");

struct winsock_hostent {
  char *h_name;
  char **h_aliases;
  int16_t h_addrtype;
  int16_t h_length;
  char **h_addr_list;
};

#define WSADESCRIPTION_LEN 256
#define WSASYS_STATUS_LEN 128
struct WSADATA {
  WORD wVersion;
  WORD wHighVersion;
  char szDescription[WSADESCRIPTION_LEN + 1];
  char szSystemStatus[WSASYS_STATUS_LEN + 1];
  unsigned short iMaxSockets;
  unsigned short iMaxUdpDg;
  char *lpVendorInfo;
};
typedef WSADATA *LPWSADATA;

#define WS_AF_INET 2
#define WS_SOCK_STREAM 1
#define WS_SOCK_DGRAM 2
#define WS_IPPROTO_TCP 6
#define WS_INADDR_ANY 0x00000000u
#define WS_INADDR_NONE 0xFFFFFFFFu

#define WS_SOL_SOCKET 0xFFFF
#define WS_SO_DEBUG 0x0001
#define WS_SO_ACCEPTCONN 0x0002
#define WS_SO_REUSEADDR 0x0004
#define WS_SO_KEEPALIVE 0x0008
#define WS_SO_DONTROUTE 0x0010
#define WS_SO_BROADCAST 0x0020
#define WS_SO_LINGER 0x0080
#define WS_SO_OOBINLINE 0x0100
#define WS_SO_DONTLINGER ((int)(~WS_SO_LINGER))
#define WS_SO_SNDBUF 0x1001
#define WS_SO_RCVBUF 0x1002
#define WS_SO_ERROR 0x1007
#define WS_SO_TYPE 0x1008
#define WS_TCP_NODELAY 0x0001

#define WS_FIONBIO ((long)0x8004667E)
#define WS_FIONREAD ((long)0x4004667F)

// listen's backlog for "as long a queue as the system allows".
#define WS_SOMAXCONN 0x7fffffff

#define WS_SD_RECEIVE 0
#define WS_SD_SEND 1
#define WS_SD_BOTH 2
#define WS_MSG_OOB 0x1
#define WS_MSG_PEEK 0x2
#define WS_MSG_DONTROUTE 0x4

// The linger record of SO_LINGER: two 16-bit values.
struct winsock_linger {
  u_short l_onoff;
  u_short l_linger;  // seconds
};

// Error codes
#define WSAEINTR 10004
#define WSAEBADF 10009
#define WSAEACCES 10013
#define WSAEFAULT 10014
#define WSAEINVAL 10022
#define WSAEMFILE 10024
#define WSAEWOULDBLOCK 10035
#define WSAEINPROGRESS 10036
#define WSAEALREADY 10037
#define WSAENOTSOCK 10038
#define WSAEDESTADDRREQ 10039
#define WSAEMSGSIZE 10040
#define WSAEPROTOTYPE 10041
#define WSAENOPROTOOPT 10042
#define WSAEPROTONOSUPPORT 10043
#define WSAESOCKTNOSUPPORT 10044
#define WSAEOPNOTSUPP 10045
#define WSAEPFNOSUPPORT 10046
#define WSAEAFNOSUPPORT 10047
#define WSAEADDRINUSE 10048
#define WSAEADDRNOTAVAIL 10049
#define WSAENETDOWN 10050
#define WSAENETUNREACH 10051
#define WSAENETRESET 10052
#define WSAECONNABORTED 10053
#define WSAECONNRESET 10054
#define WSAENOBUFS 10055
#define WSAEISCONN 10056
#define WSAENOTCONN 10057
#define WSAESHUTDOWN 10058
#define WSAETOOMANYREFS 10059
#define WSAETIMEDOUT 10060
#define WSAECONNREFUSED 10061
#define WSAELOOP 10062
#define WSAENAMETOOLONG 10063
#define WSAEHOSTDOWN 10064
#define WSAEHOSTUNREACH 10065
#define WSAENOTEMPTY 10066
#define WSAEPROCLIM 10067
#define WSAEUSERS 10068
#define WSAEDQUOT 10069
#define WSAESTALE 10070
#define WSAEREMOTE 10071
#define WSASYSNOTREADY 10091
#define WSAVERNOTSUPPORTED 10092
#define WSANOTINITIALISED 10093
#define WSAHOST_NOT_FOUND 11001
#define WSATRY_AGAIN 11002
#define WSANO_RECOVERY 11003
#define WSANO_DATA 11004

// Signatures of the entries, in ordinal order (the ordinal in the comment).
typedef SOCKET(WINAPI *winsock_accept_fn)(SOCKET, winsock_sockaddr *, int *);                      // 1
typedef int(WINAPI *winsock_bind_fn)(SOCKET, const winsock_sockaddr *, int);                       // 2
typedef int(WINAPI *winsock_closesocket_fn)(SOCKET);                                               // 3
typedef int(WINAPI *winsock_connect_fn)(SOCKET, const winsock_sockaddr *, int);                    // 4
typedef int(WINAPI *winsock_getpeername_fn)(SOCKET, winsock_sockaddr *, int *);                    // 5
typedef u_long(WINAPI *winsock_htonl_fn)(u_long);                                                  // 8
typedef u_short(WINAPI *winsock_htons_fn)(u_short);                                                // 9
typedef u_long(WINAPI *winsock_inet_addr_fn)(const char *);                                        // 10
typedef char *(WINAPI *winsock_inet_ntoa_fn)(winsock_in_addr);                                     // 11
typedef int(WINAPI *winsock_ioctlsocket_fn)(SOCKET, long, u_long *);                               // 12
typedef int(WINAPI *winsock_listen_fn)(SOCKET, int);                                               // 13
typedef int(WINAPI *winsock_recv_fn)(SOCKET, char *, int, int);                                    // 16
typedef int(WINAPI *winsock_recvfrom_fn)(SOCKET, char *, int, int, winsock_sockaddr *, int *);     // 17
typedef int(WINAPI *winsock_select_fn)(int, winsock_fd_set *, winsock_fd_set *, winsock_fd_set *,
                                       const winsock_timeval *);                                   // 18
typedef int(WINAPI *winsock_send_fn)(SOCKET, const char *, int, int);                              // 19
typedef int(WINAPI *winsock_sendto_fn)(SOCKET, const char *, int, int, const winsock_sockaddr *, int);  // 20
typedef int(WINAPI *winsock_setsockopt_fn)(SOCKET, int, int, const char *, int);                   // 21
typedef int(WINAPI *winsock_shutdown_fn)(SOCKET, int);                                             // 22
typedef SOCKET(WINAPI *winsock_socket_fn)(int, int, int);                                          // 23
typedef winsock_hostent *(WINAPI *winsock_gethostbyname_fn)(const char *);                         // 52
typedef int(WINAPI *winsock_gethostname_fn)(char *, int);                                          // 57
typedef int(WINAPI *winsock_WSAAsyncSelect_fn)(SOCKET, HWND, u_int, long);                         // 101
typedef HANDLE(WINAPI *winsock_WSAAsyncGetHostByName_fn)(HWND, u_int, const char *, char *, int);  // 103
typedef int(WINAPI *winsock_WSAGetLastError_fn)(void);                                             // 111
typedef int(WINAPI *winsock_WSACancelBlockingCall_fn)(void);                                       // 113
typedef int(WINAPI *winsock_WSAStartup_fn)(WORD, LPWSADATA);                                       // 115
typedef int(WINAPI *winsock_WSACleanup_fn)(void);                                                  // 116

// Further entries of WSOCK32.DLL 1.1 that the stand-in publishes beside
// the 27 the network library binds.
typedef int(WINAPI *winsock_getsockname_fn)(SOCKET, winsock_sockaddr *, int *);                    // 6
typedef int(WINAPI *winsock_getsockopt_fn)(SOCKET, int, int, char *, int *);                       // 7
typedef u_long(WINAPI *winsock_ntohl_fn)(u_long);                                                  // 14
typedef u_short(WINAPI *winsock_ntohs_fn)(u_short);                                                // 15
typedef void(WINAPI *winsock_WSASetLastError_fn)(int);                                             // 112
