// The entries of WSOCK32.DLL, in ordinal order; exports.cpp publishes them.
// Each behaves as its Windows Sockets 1.1 namesake: on failure it answers
// SOCKET_ERROR (INVALID_SOCKET, null) and sets the thread's error code,
// which WSAGetLastError reads. A successful call leaves the code alone,
// except WSAStartup and WSACleanup, which clear it.
#pragma once

#include "win32/module_abi.h"
#include "win32/winsock.h"

// Declares the socket functions that the module publishes, each with its ordinal in the trailing
// comment. exports.cpp checks every signature against a function pointer type and lists the
// function in its table, so a change here must be matched there. Callers run wsock_WSAStartup
// before using sockets, while the byte order and address text functions work without it. Failure
// details travel through the thread's error code and not through the return value.
SOCKET WINAPI wsock_accept(SOCKET s, winsock_sockaddr *address, int *length);                // 1
int WINAPI wsock_bind(SOCKET s, const winsock_sockaddr *address, int length);                // 2
int WINAPI wsock_closesocket(SOCKET s);                                                       // 3
// On a non-blocking socket, a connect that is still under way is reported as a failure with
// WSAEWOULDBLOCK.
int WINAPI wsock_connect(SOCKET s, const winsock_sockaddr *address, int length);             // 4
int WINAPI wsock_getpeername(SOCKET s, winsock_sockaddr *address, int *length);              // 5
int WINAPI wsock_getsockname(SOCKET s, winsock_sockaddr *address, int *length);              // 6
int WINAPI wsock_getsockopt(SOCKET s, int level, int name, char *value, int *length);        // 7
u_long WINAPI wsock_htonl(u_long value);                                                      // 8
u_short WINAPI wsock_htons(u_short value);                                                    // 9
u_long WINAPI wsock_inet_addr(const char *text);                                              // 10
// The text is overwritten by the next call on the same thread, so copy it before converting a
// second address, and do not free it.
char *WINAPI wsock_inet_ntoa(winsock_in_addr address);                                        // 11
int WINAPI wsock_ioctlsocket(SOCKET s, long command, u_long *argument);                       // 12
int WINAPI wsock_listen(SOCKET s, int backlog);                                               // 13
u_long WINAPI wsock_ntohl(u_long value);                                                      // 14
u_short WINAPI wsock_ntohs(u_short value);                                                    // 15
// On a stream socket, 0 means the peer closed its sending side, and fewer bytes than asked for is
// no error.
int WINAPI wsock_recv(SOCKET s, char *buffer, int length, int flags);                         // 16
int WINAPI wsock_recvfrom(SOCKET s, char *buffer, int length, int flags, winsock_sockaddr *from,
                          int *from_length);                                                  // 17
// A null timeout waits without limit; a zero one only polls.
int WINAPI wsock_select(int ignored, winsock_fd_set *readable, winsock_fd_set *writable,
                        winsock_fd_set *exceptional, const winsock_timeval *timeout);         // 18
// May accept fewer bytes than length, in which case the caller sends the rest.
int WINAPI wsock_send(SOCKET s, const char *data, int length, int flags);                     // 19
int WINAPI wsock_sendto(SOCKET s, const char *data, int length, int flags, const winsock_sockaddr *to,
                        int to_length);                                                       // 20
int WINAPI wsock_setsockopt(SOCKET s, int level, int name, const char *value, int length);   // 21
int WINAPI wsock_shutdown(SOCKET s, int how);                                                 // 22
SOCKET WINAPI wsock_socket(int family, int type, int protocol);                               // 23
// The result belongs to the library: callers must not free it and should copy what they need
// before the next lookup.
winsock_hostent *WINAPI wsock_gethostbyname(const char *name);                               // 52
int WINAPI wsock_gethostname(char *name, int length);                                         // 57
// The socket is checked first; a valid one is then refused with WSAEOPNOTSUPP, and no message is
// ever posted.
int WINAPI wsock_WSAAsyncSelect(SOCKET s, HWND window, u_int message, long events);          // 101
// Answers null, and leaves the buffer untouched.
HANDLE WINAPI wsock_WSAAsyncGetHostByName(HWND window, u_int message, const char *name, char *buffer,
                                          int length);                                        // 103
// Meaningful only right after a failed call, since success usually leaves an older code in place.
int WINAPI wsock_WSAGetLastError(void);                                                       // 111
void WINAPI wsock_WSASetLastError(int code);                                                  // 112
int WINAPI wsock_WSACancelBlockingCall(void);                                                 // 113
int WINAPI wsock_WSAStartup(WORD version, LPWSADATA data);                                    // 115
int WINAPI wsock_WSACleanup(void);                                                            // 116

// The library's entry routine: accepts every attach and detach.
BOOL WINAPI wsock_entry(HINSTANCE instance, DWORD reason, LPVOID reserved);
