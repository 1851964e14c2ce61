// Loading the library, its published entries, and the start-up count.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "wsock32/wsock_api.h"

namespace {

TEST(WsockLibrary, PublishesTheEntriesByOrdinalAndTheModuleNamesByName) {
  const wsock_api &ws = wsock();
  ASSERT_NE(ws.module, nullptr) << "cannot load " << wsock_library_path();
  // Checks the pointers that load() bound. getsockname, getsockopt, ntohl, ntohs and
  // WSASetLastError are not in this list; the table of ordinals and names below covers them.
  const void *entries[] = {
      reinterpret_cast<void *>(ws.accept),        reinterpret_cast<void *>(ws.bind),
      reinterpret_cast<void *>(ws.closesocket),   reinterpret_cast<void *>(ws.connect),
      reinterpret_cast<void *>(ws.getpeername),   reinterpret_cast<void *>(ws.htonl),
      reinterpret_cast<void *>(ws.htons),         reinterpret_cast<void *>(ws.inet_addr),
      reinterpret_cast<void *>(ws.inet_ntoa),     reinterpret_cast<void *>(ws.ioctlsocket),
      reinterpret_cast<void *>(ws.listen),        reinterpret_cast<void *>(ws.recv),
      reinterpret_cast<void *>(ws.recvfrom),      reinterpret_cast<void *>(ws.select),
      reinterpret_cast<void *>(ws.send),          reinterpret_cast<void *>(ws.sendto),
      reinterpret_cast<void *>(ws.setsockopt),    reinterpret_cast<void *>(ws.shutdown),
      reinterpret_cast<void *>(ws.socket),        reinterpret_cast<void *>(ws.gethostbyname),
      reinterpret_cast<void *>(ws.gethostname),   reinterpret_cast<void *>(ws.WSAAsyncSelect),
      reinterpret_cast<void *>(ws.WSAAsyncGetHostByName), reinterpret_cast<void *>(ws.WSAGetLastError),
      reinterpret_cast<void *>(ws.WSACancelBlockingCall), reinterpret_cast<void *>(ws.WSAStartup),
      reinterpret_cast<void *>(ws.WSACleanup)};
  // A missing ordinal leaves a null pointer in the table. The index counts from 0 in the order of
  // the list, so "entry 2" is closesocket.
  for (size_t i = 0; i < sizeof entries / sizeof entries[0]; ++i) EXPECT_NE(entries[i], nullptr) << "entry " << i;

  // Every entry is found by its name as the same routine as by its ordinal
  // (the module binds some by name), so a row with a swapped name or
  // ordinal shows.
  const struct {
    WORD ordinal;
    const char *name;
  } assignment[] = {
      {1, "accept"},         {2, "bind"},           {3, "closesocket"},
      {4, "connect"},        {5, "getpeername"},    {6, "getsockname"},
      {7, "getsockopt"},     {8, "htonl"},          {9, "htons"},
      {10, "inet_addr"},     {11, "inet_ntoa"},     {12, "ioctlsocket"},
      {13, "listen"},        {14, "ntohl"},         {15, "ntohs"},
      {16, "recv"},          {17, "recvfrom"},      {18, "select"},
      {19, "send"},          {20, "sendto"},        {21, "setsockopt"},
      {22, "shutdown"},      {23, "socket"},        {52, "gethostbyname"},
      {57, "gethostname"},   {101, "WSAAsyncSelect"}, {103, "WSAAsyncGetHostByName"},
      {111, "WSAGetLastError"}, {112, "WSASetLastError"}, {113, "WSACancelBlockingCall"},
      {115, "WSAStartup"},   {116, "WSACleanup"},
  };
  for (const auto &entry : assignment) {
    // MAKEINTRESOURCEA carries the ordinal in the low word of the name pointer, which is how
    // GetProcAddress tells a number from a text.
    const FARPROC by_ordinal = GetProcAddress(ws.module, MAKEINTRESOURCEA(entry.ordinal));
    EXPECT_NE(by_ordinal, nullptr) << entry.name;
    EXPECT_EQ(GetProcAddress(ws.module, entry.name), by_ordinal) << entry.name << " (" << entry.ordinal << ")";
  }
  // The conversions behave as their names say, so the table itself is right.
  EXPECT_EQ(ws.htons(0x1234), 0x3412);
  // On a little-endian host the conversion reverses the four bytes: 12 34 56 78 becomes 78 56 34
  // 12.
  EXPECT_EQ(ws.htonl(0x12345678UL), 0x78563412UL);
  // Ordinals outside the 1.1 assignment are not published.
  for (WORD unused : {24, 53, 100, 117}) EXPECT_EQ(GetProcAddress(ws.module, MAKEINTRESOURCEA(unused)), nullptr);
}

TEST(WsockLibrary, LoadsAgainAndUnloadsThroughTheEntryRoutine) {
  ASSERT_NE(wsock().module, nullptr);
  // Loading a module that is already loaded answers the same handle and raises its count, so the
  // FreeLibrary below takes back this load only.
  HMODULE again = LoadLibraryA(wsock_library_path().c_str());
  ASSERT_EQ(again, wsock().module);  // only counted: the same library
  EXPECT_TRUE(FreeLibrary(again));
  // The pointers in the shared table must outlive that FreeLibrary, because other tests in the
  // program use them. Finding ordinal 115 shows that the module is still there.
  EXPECT_NE(GetProcAddress(wsock().module, MAKEINTRESOURCEA(115)), nullptr);
}

TEST(WsockStartup, FillsTheStartUpDataAndGrantsAtMostVersionOneOne) {
  const wsock_api &ws = wsock();
  ASSERT_NE(ws.module, nullptr);
  struct {
    // The low byte is the major version and the high byte the minor one: 0x0201 asks for 1.2,
    // 0x0001 for 1.0 and 0x0100 for 0.1.
    WORD requested;
    int result;
  } const cases[] = {
      {0x0101, 0}, {0x0201, 0}, {0x0202, 0},  // 1.1, 1.2 and 2.2 are granted as 1.1
      {0x0001, WSAVERNOTSUPPORTED}, {0x0000, WSAVERNOTSUPPORTED}, {0x0100, WSAVERNOTSUPPORTED},
  };
  for (const auto &c : cases) {
    WSADATA data;
    // With every byte at 0x55, a field that WSAStartup leaves alone cannot pass for a valid value
    // such as a null lpVendorInfo.
    std::memset(&data, 0x55, sizeof data);
    ws.WSASetLastError(sentinel_error);
    EXPECT_EQ(ws.WSAStartup(c.requested, &data), c.result) << std::hex << c.requested;
    // Checked before refused rows are skipped: the highest version must be filled in on a refusal
    // too, so the caller learns what it could ask for.
    EXPECT_EQ(data.wHighVersion, 0x0101);
    if (c.result != 0) continue;
    EXPECT_EQ(data.wVersion, 0x0101);
    EXPECT_STREQ(data.szDescription, "HalvernW Sockets 1.1 over Linux");
    EXPECT_STREQ(data.szSystemStatus, "Running");
    EXPECT_GT(data.iMaxSockets, 0);
    EXPECT_GT(data.iMaxUdpDg, 512);
    EXPECT_EQ(data.lpVendorInfo, nullptr);
    // Takes back the granted start-up, so the count is zero again before the next row and at the
    // check after the loop.
    EXPECT_EQ(ws.WSACleanup(), 0);
  }
  // A refused start-up was not counted.
  EXPECT_EQ(ws.WSACleanup(), SOCKET_ERROR);
  EXPECT_EQ(ws.WSAGetLastError(), WSANOTINITIALISED);
  // WSAStartup hands back its error code as the result, so WSAGetLastError is not consulted here.
  EXPECT_EQ(ws.WSAStartup(0x0101, nullptr), WSAEFAULT);
}

// Each call reports whether it failed with its failure value.
using failing_call = bool (*)(const wsock_api &);

// Each row compares with the failure value of its own call: INVALID_SOCKET, SOCKET_ERROR or null.
// Descriptor 3 need not be a socket; the library must look at the start-up count before the
// descriptor, or a different error code would come back. The lambdas capture nothing, which lets
// them convert to plain function pointers.
const failing_call calls_needing_startup[] = {
    [](const wsock_api &ws) { return ws.socket(WS_AF_INET, WS_SOCK_STREAM, 0) == INVALID_SOCKET; },
    [](const wsock_api &ws) { return ws.closesocket(3) == SOCKET_ERROR; },
    [](const wsock_api &ws) {
      winsock_fd_set set = set_of({3});
      // A zero time-out keeps the test from hanging should the call be accepted after all.
      winsock_timeval none{0, 0};
      return ws.select(0, &set, nullptr, nullptr, &none) == SOCKET_ERROR;
    },
    [](const wsock_api &ws) {
      char buffer[4];
      return ws.recv(3, buffer, sizeof buffer, 0) == SOCKET_ERROR;
    },
    [](const wsock_api &ws) { return ws.send(3, "x", 1, 0) == SOCKET_ERROR; },
    [](const wsock_api &ws) {
      u_long on = 1;
      return ws.ioctlsocket(3, WS_FIONBIO, &on) == SOCKET_ERROR;
    },
    [](const wsock_api &ws) {
      const int on = 1;
      return ws.setsockopt(3, WS_SOL_SOCKET, WS_SO_REUSEADDR, reinterpret_cast<const char *>(&on), 4) ==
             SOCKET_ERROR;
    },
    [](const wsock_api &ws) {
      char name[256];
      return ws.gethostname(name, sizeof name) == SOCKET_ERROR;
    },
    [](const wsock_api &ws) { return ws.gethostbyname("localhost") == nullptr; },
    [](const wsock_api &ws) { return ws.WSACancelBlockingCall() == SOCKET_ERROR; },
    [](const wsock_api &ws) { return ws.WSAAsyncSelect(3, nullptr, 0, 0) == SOCKET_ERROR; },
    [](const wsock_api &ws) { return ws.WSACleanup() == SOCKET_ERROR; },
};

void expect_all_refused_as_not_initialised(const wsock_api &ws) {
  for (size_t i = 0; i < sizeof calls_needing_startup / sizeof calls_needing_startup[0]; ++i) {
    // Reset before each call, because the code expected is the same for every row and one left by
    // the row before would hide a call that sets none.
    ws.WSASetLastError(sentinel_error);
    EXPECT_TRUE(calls_needing_startup[i](ws)) << "call " << i;
    EXPECT_EQ(ws.WSAGetLastError(), WSANOTINITIALISED) << "call " << i;
  }
}

TEST(WsockStartup, EveryCallFailsWithNotInitialisedBeforeStartUpAndAfterTheLastCleanup) {
  const wsock_api &ws = wsock();
  ASSERT_NE(ws.module, nullptr);
  // Holds only while the start-up count is zero, so every test that runs earlier in the same
  // program has to balance its own start-ups.
  expect_all_refused_as_not_initialised(ws);

  WSADATA data;
  ASSERT_EQ(ws.WSAStartup(0x0101, &data), 0);
  // The second start-up takes the count to 2, so the first cleanup leaves 1 and sockets still
  // work; the second leaves 0 and the refusals return.
  ASSERT_EQ(ws.WSAStartup(0x0101, &data), 0);
  EXPECT_EQ(ws.WSACleanup(), 0);
  SOCKET still_started = ws.socket(WS_AF_INET, WS_SOCK_STREAM, 0);  // one start-up is still counted
  EXPECT_NE(still_started, INVALID_SOCKET);
  EXPECT_EQ(ws.closesocket(still_started), 0);
  EXPECT_EQ(ws.WSACleanup(), 0);

  expect_all_refused_as_not_initialised(ws);
}

TEST(WsockStartup, ConversionsNeedNoStartUp) {
  const wsock_api &ws = wsock();
  ASSERT_NE(ws.module, nullptr);
  EXPECT_EQ(ws.htons(0x1234), 0x3412);
  // inet_addr answers in network order, so ntohl is needed to compare with the number as written:
  // 10, 1, 2, 3 are the bytes 0A 01 02 03.
  EXPECT_EQ(ws.ntohl(ws.inet_addr("10.1.2.3")), 0x0A010203u);
  EXPECT_STREQ(ws.inet_ntoa(winsock_in_addr{ws.htonl(0x7F000001)}), "127.0.0.1");
}

// The network library's forced release: WSACleanup until the error after it
// is 10093. A stale 10093 left by an earlier call must not end it early.
TEST(WsockStartup, CleanupLoopEndsEveryStartUpOfTheProcess) {
  const wsock_api &ws = wsock();
  ASSERT_NE(ws.module, nullptr);
  WSADATA data;
  ASSERT_EQ(ws.WSAStartup(0x0101, &data), 0);
  ASSERT_EQ(ws.WSAStartup(0x0101, &data), 0);
  // Plants the stale code. Unless the start-up that follows or the first cleanup replaces it, the
  // loop below would stop with calls at 1 and leave two start-ups counted.
  ws.WSASetLastError(WSANOTINITIALISED);
  ASSERT_EQ(ws.WSAStartup(0x0101, &data), 0);

  int calls = 0;
  // The first three cleanups take the count from 3 to 0 and the fourth fails with the code that
  // ends the loop. The bound of 10 stops it if that code never appears.
  do ws.WSACleanup();
  while (++calls < 10 && ws.WSAGetLastError() != WSANOTINITIALISED);
  EXPECT_EQ(calls, 4);  // three that succeed, one that reports the end
  EXPECT_EQ(ws.socket(WS_AF_INET, WS_SOCK_STREAM, 0), INVALID_SOCKET);
}

// Winsock closes what is still open when the last start-up ends; the
// listener relies on it for a socket it leaves open on its failure paths.
TEST(WsockStartup, TheLastCleanupClosesTheSocketsStillOpenAndNothingElse) {
  const wsock_api &ws = wsock();
  ASSERT_NE(ws.module, nullptr);
  WSADATA data;
  ASSERT_EQ(ws.WSAStartup(0x0101, &data), 0);
  ASSERT_EQ(ws.WSAStartup(0x0101, &data), 0);
  u_short port = 0;
  // Held as a plain SOCKET and not in a guard, since the last cleanup is what has to close it.
  const SOCKET left_open = loopback_listener(&port);
  ASSERT_NE(left_open, INVALID_SOCKET);
  // A socket closed behind the library's back, its number reused by a file.
  const SOCKET closed_elsewhere = ws.socket(WS_AF_INET, WS_SOCK_STREAM, 0);
  ASSERT_NE(closed_elsewhere, INVALID_SOCKET);
  const int number = static_cast<int>(closed_elsewhere);
  // Opened while the socket still holds its number, so the file gets a different one. Opened after
  // the close it could land on that very number; dup2 would then change nothing and close(file)
  // would take the file away.
  const int file = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(file, 0);
  // The POSIX close goes past the library, which therefore is not told that this socket has gone.
  ASSERT_EQ(close(number), 0);
  ASSERT_EQ(dup2(file, number), number);
  close(file);

  EXPECT_EQ(ws.WSACleanup(), 0);  // one start-up still counted: nothing closed
  EXPECT_NE(fcntl(static_cast<int>(left_open), F_GETFD), -1);
  // The count reaches zero here. The number alone is not enough to decide what to close: it was
  // given out for a socket but now names a file.
  EXPECT_EQ(ws.WSACleanup(), 0);
  EXPECT_EQ(fcntl(static_cast<int>(left_open), F_GETFD), -1);  // the listener is gone
  EXPECT_NE(fcntl(number, F_GETFD), -1);                      // the file is not
  // The file's descriptor belongs to the test, not to the library, so the test closes it.
  close(number);
}

TEST(WsockStartup, CancelBlockingCallFindsNothingToCancel) {
  const wsock_api &ws = wsock();
  ASSERT_NE(ws.module, nullptr);
  WSADATA data;
  // Start-up comes first so that the failure below means there was no blocking call to cancel, and
  // not that the library was not started.
  ASSERT_EQ(ws.WSAStartup(0x0101, &data), 0);
  ws.WSASetLastError(sentinel_error);
  EXPECT_EQ(ws.WSACancelBlockingCall(), SOCKET_ERROR);
  EXPECT_EQ(ws.WSAGetLastError(), WSAEINVAL);
  EXPECT_EQ(ws.WSACleanup(), 0);
}

TEST(WsockStartup, TheErrorCodeBelongsToTheThread) {
  const wsock_api &ws = wsock();
  ASSERT_NE(ws.module, nullptr);
  ws.WSASetLastError(sentinel_error);
  int seen_by_other = -1;
  int other_after_failure = -1;
  // The lambda writes to the locals by reference; they may be read only after join, which also
  // orders those writes before the checks.
  std::thread other([&] {
    seen_by_other = ws.WSAGetLastError();
    ws.socket(WS_AF_INET, WS_SOCK_STREAM, 0);  // fails: not started
    other_after_failure = ws.WSAGetLastError();
  });
  other.join();
  // A new thread begins with last error 0 and does not inherit the sentinel of the thread that
  // created it.
  EXPECT_EQ(seen_by_other, 0);
  EXPECT_EQ(other_after_failure, WSANOTINITIALISED);
  // The failure in the other thread came after the sentinel was set here, and must not have
  // replaced it.
  EXPECT_EQ(ws.WSAGetLastError(), sentinel_error);
  EXPECT_EQ(static_cast<int>(GetLastError()), sentinel_error);  // the thread's Win32 last error
}

TEST_F(StartedTest, MessageDrivenEntriesRefuseCleanly) {
  socket_guard s(ws.socket(WS_AF_INET, WS_SOCK_STREAM, 0));
  ws.WSASetLastError(sentinel_error);
  // StartedTest has already started the library and s is a real socket, so neither a missing
  // start-up nor a bad descriptor can account for the refusal.
  EXPECT_EQ(ws.WSAAsyncSelect(s, nullptr, 0x400, 0x3F), SOCKET_ERROR);
  EXPECT_EQ(ws.WSAGetLastError(), WSAEOPNOTSUPP);
  char buffer[1024];
  ws.WSASetLastError(sentinel_error);
  EXPECT_EQ(ws.WSAAsyncGetHostByName(nullptr, 0x400, "localhost", buffer, sizeof buffer), nullptr);
  EXPECT_EQ(ws.WSAGetLastError(), WSAEOPNOTSUPP);
}

}  // namespace
