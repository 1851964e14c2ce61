/*
 * Loads the library under test, binds its entries by ordinal into one table, and builds the
 * loopback helpers and the test fixture on that table. The first call of wsock() does the loading,
 * and later calls share the result. If loading fails the entries stay null, so module has to be
 * checked before an entry is called. The helpers that create sockets also need a start-up in
 * force, which StartedTest provides around each of its tests.
 */
#include "wsock32/wsock_api.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

std::string wsock_library_path() {
  // If bin_dir() answers /build/bin, the result is C:\build\bin\system32\WSOCK32.DLL.
  std::string path = "C:" + halvern_test::bin_dir() + "/system32/WSOCK32.DLL";
  for (char &c : path)
    if (c == '/') c = '\\';
  return path;
}

namespace {
// Fn is deduced from the table member, so the ordinal passed must belong to that same entry: the
// cast accepts any address.
template <typename Fn>
void bind_entry(HMODULE module, Fn &entry, WORD ordinal) {
  entry = reinterpret_cast<Fn>(reinterpret_cast<void *>(GetProcAddress(module, MAKEINTRESOURCEA(ordinal))));
}

wsock_api load() {
  wsock_api api{};
  api.module = LoadLibraryA(wsock_library_path().c_str());
  if (!api.module) return api;
  HMODULE m = api.module;
  bind_entry(m, api.accept, 1);
  bind_entry(m, api.bind, 2);
  bind_entry(m, api.closesocket, 3);
  bind_entry(m, api.connect, 4);
  bind_entry(m, api.getpeername, 5);
  bind_entry(m, api.getsockname, 6);
  bind_entry(m, api.getsockopt, 7);
  bind_entry(m, api.htonl, 8);
  bind_entry(m, api.htons, 9);
  bind_entry(m, api.inet_addr, 10);
  bind_entry(m, api.inet_ntoa, 11);
  bind_entry(m, api.ioctlsocket, 12);
  bind_entry(m, api.listen, 13);
  bind_entry(m, api.ntohl, 14);
  bind_entry(m, api.ntohs, 15);
  bind_entry(m, api.recv, 16);
  bind_entry(m, api.recvfrom, 17);
  bind_entry(m, api.select, 18);
  bind_entry(m, api.send, 19);
  bind_entry(m, api.sendto, 20);
  bind_entry(m, api.setsockopt, 21);
  bind_entry(m, api.shutdown, 22);
  bind_entry(m, api.socket, 23);
  bind_entry(m, api.gethostbyname, 52);
  bind_entry(m, api.gethostname, 57);
  bind_entry(m, api.WSAAsyncSelect, 101);
  bind_entry(m, api.WSAAsyncGetHostByName, 103);
  bind_entry(m, api.WSAGetLastError, 111);
  bind_entry(m, api.WSASetLastError, 112);
  bind_entry(m, api.WSACancelBlockingCall, 113);
  bind_entry(m, api.WSAStartup, 115);
  bind_entry(m, api.WSACleanup, 116);
  return api;
}
}  // namespace

const wsock_api &wsock() {
  // A local static is initialised once, even when several threads arrive together.
  static const wsock_api api = load();
  return api;
}

void socket_guard::reset(SOCKET value) {
  // Closes the old socket before taking the new value; the destructor passes none, so it only
  // closes.
  if (s != INVALID_SOCKET) wsock().closesocket(s);
  s = value;
}

winsock_sockaddr_in loopback_address(u_short port) {
  winsock_sockaddr_in address{};
  address.sin_family = WS_AF_INET;
  address.sin_port = wsock().htons(port);
  address.sin_addr.s_addr = wsock().htonl(0x7F000001);
  return address;
}

SOCKET loopback_listener(u_short *port) {
  const wsock_api &ws = wsock();
  SOCKET s = ws.socket(WS_AF_INET, WS_SOCK_STREAM, 0);
  if (s == INVALID_SOCKET) return s;
  // Port 0 lets the system choose. getsockname then overwrites the record with the chosen port,
  // and *port is written only after all three calls succeed.
  winsock_sockaddr_in address = loopback_address(0);
  int length = sizeof address;
  if (ws.bind(s, reinterpret_cast<winsock_sockaddr *>(&address), sizeof address) != 0 || ws.listen(s, 5) != 0 ||
      ws.getsockname(s, reinterpret_cast<winsock_sockaddr *>(&address), &length) != 0) {
    ws.closesocket(s);
    return INVALID_SOCKET;
  }
  *port = ws.ntohs(address.sin_port);
  return s;
}

SOCKET loopback_client(u_short port) {
  const wsock_api &ws = wsock();
  SOCKET s = ws.socket(WS_AF_INET, WS_SOCK_STREAM, 0);
  if (s == INVALID_SOCKET) return s;
  winsock_sockaddr_in address = loopback_address(port);
  if (ws.connect(s, reinterpret_cast<winsock_sockaddr *>(&address), sizeof address) != 0) {
    ws.closesocket(s);
    return INVALID_SOCKET;
  }
  return s;
}

u_short closed_loopback_port() {
  // Stays 0 if no listener could be made. Nothing reserves the port once it is released, so it
  // should be used promptly.
  u_short port = 0;
  SOCKET s = loopback_listener(&port);
  if (s != INVALID_SOCKET) wsock().closesocket(s);
  return port;
}

winsock_fd_set set_of(std::initializer_list<SOCKET> sockets) {
  winsock_fd_set set;
  winsock_fd_zero(&set);
  for (SOCKET s : sockets) winsock_fd_add(s, &set);
  return set;
}

void StartedTest::SetUp() {
  ASSERT_NE(ws.module, nullptr) << "cannot load " << wsock_library_path();
  WSADATA data;
  ASSERT_EQ(ws.WSAStartup(0x0101, &data), 0);
}

void StartedTest::TearDown() {
  // GoogleTest runs TearDown even when SetUp has failed, and without a module the entry would be
  // null.
  if (ws.module) {
    // Ends the start-up made in SetUp, so a test body must leave the count as it found it.
    EXPECT_EQ(ws.WSACleanup(), 0);
  }
}
