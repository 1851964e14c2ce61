// The built WSOCK32.DLL as the network library sees it: loaded with
// LoadLibraryA from the System directory and bound by ordinal, plus small
// helpers for loopback sockets. Tests may use POSIX beside it.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "win32.h"

struct wsock_api {
  HMODULE module;
  winsock_accept_fn accept;
  winsock_bind_fn bind;
  winsock_closesocket_fn closesocket;
  winsock_connect_fn connect;
  winsock_getpeername_fn getpeername;
  winsock_getsockname_fn getsockname;
  winsock_getsockopt_fn getsockopt;
  winsock_htonl_fn htonl;
  winsock_htons_fn htons;
  winsock_inet_addr_fn inet_addr;
  winsock_inet_ntoa_fn inet_ntoa;
  winsock_ioctlsocket_fn ioctlsocket;
  winsock_listen_fn listen;
  winsock_ntohl_fn ntohl;
  winsock_ntohs_fn ntohs;
  winsock_recv_fn recv;
  winsock_recvfrom_fn recvfrom;
  winsock_select_fn select;
  winsock_send_fn send;
  winsock_sendto_fn sendto;
  winsock_setsockopt_fn setsockopt;
  winsock_shutdown_fn shutdown;
  winsock_socket_fn socket;
  winsock_gethostbyname_fn gethostbyname;
  winsock_gethostname_fn gethostname;
  winsock_WSAAsyncSelect_fn WSAAsyncSelect;
  winsock_WSAAsyncGetHostByName_fn WSAAsyncGetHostByName;
  winsock_WSAGetLastError_fn WSAGetLastError;
  winsock_WSASetLastError_fn WSASetLastError;
  winsock_WSACancelBlockingCall_fn WSACancelBlockingCall;
  winsock_WSAStartup_fn WSAStartup;
  winsock_WSACleanup_fn WSACleanup;
};

// The Windows path of the built library.
std::string wsock_library_path();
// The library, loaded and bound once per test program; entries the library
// does not publish are null.
const wsock_api &wsock();

// A code no sockets call sets, placed before a call to see whether it sets one.
constexpr int sentinel_error = 0x5EED;

// A socket closed by closesocket when the guard goes away.
struct socket_guard {
  SOCKET s = INVALID_SOCKET;
  socket_guard() = default;
  explicit socket_guard(SOCKET value) : s(value) {}
  socket_guard(const socket_guard &) = delete;
  socket_guard &operator=(const socket_guard &) = delete;
  ~socket_guard() { reset(); }
  void reset(SOCKET value = INVALID_SOCKET);
  operator SOCKET() const { return s; }
};

// A Winsock IPv4 record for 127.0.0.1 and port (host order).
winsock_sockaddr_in loopback_address(u_short port);
// A stream socket listening on 127.0.0.1 at a port of the system's choice,
// stored in *port; INVALID_SOCKET on failure.
SOCKET loopback_listener(u_short *port);
// A stream socket connected (blocking) to 127.0.0.1:port; INVALID_SOCKET on failure.
SOCKET loopback_client(u_short port);
// A loopback port with nothing listening on it (just released).
u_short closed_loopback_port();
// A set holding the given sockets.
winsock_fd_set set_of(std::initializer_list<SOCKET> sockets);

// Tests that run between one WSAStartup and its WSACleanup.
class StartedTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  const wsock_api &ws = wsock();
};
