// The entries of the scripted sockets library, with the signatures of
// win32/winsock.h; published by ordinal in module_exports.cpp.
#pragma once

#include "win32.h"

// With no step queued this fails with 10035 (would block), which the listener counts among its
// passing failures: it pauses and goes on listening.
SOCKET WINAPI scripted_accept(SOCKET, winsock_sockaddr *, int *);
int WINAPI scripted_bind(SOCKET, const winsock_sockaddr *, int);
int WINAPI scripted_closesocket(SOCKET);
int WINAPI scripted_connect(SOCKET, const winsock_sockaddr *, int);
int WINAPI scripted_getpeername(SOCKET, winsock_sockaddr *, int *);
u_long WINAPI scripted_htonl(u_long);
u_short WINAPI scripted_htons(u_short);
u_long WINAPI scripted_inet_addr(const char *);
char *WINAPI scripted_inet_ntoa(winsock_in_addr);
int WINAPI scripted_ioctlsocket(SOCKET, long, u_long *);
int WINAPI scripted_listen(SOCKET, int);
// The smallest of three limits wins: a step with result 4 and data "abcd" gives a caller asking
// for 2 bytes min(4, 2, 4) = 2.
int WINAPI scripted_recv(SOCKET, char *, int, int);
int WINAPI scripted_recvfrom(SOCKET, char *, int, int, winsock_sockaddr *, int *);
// A step with a positive result leaves the sets untouched, so each socket the caller put in counts
// as ready; the listener, waiting on two, would then accept from both.
int WINAPI scripted_select(int, winsock_fd_set *, winsock_fd_set *, winsock_fd_set *, const winsock_timeval *);
int WINAPI scripted_send(SOCKET, const char *, int, int);
int WINAPI scripted_sendto(SOCKET, const char *, int, int, const winsock_sockaddr *, int);
int WINAPI scripted_setsockopt(SOCKET, int, int, const char *, int);
int WINAPI scripted_shutdown(SOCKET, int);
SOCKET WINAPI scripted_socket(int, int, int);
winsock_hostent *WINAPI scripted_gethostbyname(const char *);
int WINAPI scripted_gethostname(char *, int);
int WINAPI scripted_WSAAsyncSelect(SOCKET, HWND, u_int, long);
HANDLE WINAPI scripted_WSAAsyncGetHostByName(HWND, u_int, const char *, char *, int);
int WINAPI scripted_WSAGetLastError(void);
int WINAPI scripted_WSACancelBlockingCall(void);
int WINAPI scripted_WSAStartup(WORD, LPWSADATA);
int WINAPI scripted_WSACleanup(void);
