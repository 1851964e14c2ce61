// Address text, byte order, host names and host lookup (local names only).
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>

#include "wsock32/wsock_api.h"

namespace {

// The last part fills all the bytes the earlier parts leave: in "1.2.65535" it takes the low 16
// bits, giving 0x0102FFFF. A leading 0 means octal, so "010" is 8, and 0x means hexadecimal. The
// result is in network order, hence ntohl before comparing.
TEST(WsockAddressText, InetAddrReadsOneToFourPartsInCNotation) {
  const wsock_api &ws = wsock();
  ASSERT_NE(ws.module, nullptr);
  const struct {
    const char *text;
    u_long host_order;
  } cases[] = {
      {"127.0.0.1", 0x7F000001},       {"10.1.2.3", 0x0A010203},        {"0.0.0.0", 0},
      {"255.255.255.255", 0xFFFFFFFF},  // the same value as "no address"
      {"1.2.3", 0x01020003},           {"1.2.65535", 0x0102FFFF},       {"1.16777215", 0x01FFFFFF},
      {"3232235777", 0xC0A80101},      {"0x7f.1", 0x7F000001},          {"0X7F.0.0.0x1", 0x7F000001},
      {"010.0.0.1", 0x08000001},       {"00", 0},
  };
  for (const auto &c : cases) EXPECT_EQ(ws.ntohl(ws.inet_addr(c.text)), c.host_order) << c.text;

  // Among these are values one too large for their place: 65536 for two bytes, 16777216 for three,
  // 4294967296 for four. "08" is no octal number, "0x" has no digits, and blanks around the
  // address are not skipped.
  const char *const refused[] = {
      "",          "1.2.3.4.5",  "256.1.1.1",  "1.256.1.1", "1.2.65536", "1.16777216", "4294967296",
      "1..2",      "1.2.3.",     ".1.2.3",     "a.b.c.d",   "08.1.1.1",  "0x",         "0x1g",
      "1.2.3.4 ",  " 1.2.3.4",   "-1.2.3.4",   "mail.example",
  };
  for (const char *text : refused) EXPECT_EQ(ws.inet_addr(text), WS_INADDR_NONE) << '"' << text << '"';
  EXPECT_EQ(ws.inet_addr(nullptr), WS_INADDR_NONE);
}

TEST(WsockAddressText, InetNtoaWritesDottedTextInStorageOfTheCallingThread) {
  const wsock_api &ws = wsock();
  ASSERT_NE(ws.module, nullptr);
  const struct {
    u_long host_order;
    const char *text;
  } cases[] = {{0x7F000001, "127.0.0.1"}, {0, "0.0.0.0"}, {0xFFFFFFFF, "255.255.255.255"}, {0xC0A80105, "192.168.1.5"}};
  for (const auto &c : cases) EXPECT_STREQ(ws.inet_ntoa(winsock_in_addr{ws.htonl(c.host_order)}), c.text);

  char *mine = ws.inet_ntoa(winsock_in_addr{ws.htonl(0x0A000001)});
  std::string other_text;
  // The text is copied into a string inside the thread, because storage belonging to that thread
  // may not outlive it.
  std::thread other([&] { other_text = ws.inet_ntoa(winsock_in_addr{ws.htonl(0x0B000002)}); });
  other.join();
  EXPECT_EQ(other_text, "11.0.0.2");
  EXPECT_STREQ(mine, "10.0.0.1");
}

TEST(WsockAddressText, ByteOrderIsNetworkOrderInMemory) {
  const wsock_api &ws = wsock();
  ASSERT_NE(ws.module, nullptr);
  const u_short port = ws.htons(0x1234);
  const u_long address = ws.htonl(0x0A0B0C0D);
  unsigned char bytes[4];
  // Looking at the raw bytes checks the order in memory, which a round trip through ntohs or ntohl
  // alone would not show: the high byte must come first.
  std::memcpy(bytes, &port, 2);
  EXPECT_EQ(bytes[0], 0x12);
  EXPECT_EQ(bytes[1], 0x34);
  std::memcpy(bytes, &address, 4);
  EXPECT_EQ(bytes[0], 0x0A);
  EXPECT_EQ(bytes[3], 0x0D);
  EXPECT_EQ(ws.ntohs(port), 0x1234);
  EXPECT_EQ(ws.ntohl(address), 0x0A0B0C0Du);
}

TEST_F(StartedTest, GethostnameNeedsRoomForTheNameAndItsZero) {
  char expected[256];
  ASSERT_EQ(::gethostname(expected, sizeof expected), 0);
  const int length = static_cast<int>(std::strlen(expected));
  char name[256];
  ASSERT_EQ(ws.gethostname(name, sizeof name), 0);
  EXPECT_STREQ(name, expected);
  // Overwriting the earlier answer makes sure the next comparison sees what the exact-fit call
  // wrote. Room for length + 1 bytes is enough; length bytes leave no place for the zero and fail
  // with WSAEFAULT.
  std::memset(name, 'x', sizeof name);
  EXPECT_EQ(ws.gethostname(name, length + 1), 0);
  EXPECT_STREQ(name, expected);

  // A known error value is set first, so that WSAEFAULT below must come from the failing call.
  ws.WSASetLastError(sentinel_error);
  EXPECT_EQ(ws.gethostname(name, length), SOCKET_ERROR);
  EXPECT_EQ(ws.WSAGetLastError(), WSAEFAULT);
  EXPECT_EQ(ws.gethostname(nullptr, 64), SOCKET_ERROR);
  EXPECT_EQ(ws.WSAGetLastError(), WSAEFAULT);
}

TEST_F(StartedTest, GethostbynameFindsLocalhostAndDottedAddresses) {
  winsock_hostent *entry = ws.gethostbyname("localhost");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->h_addrtype, WS_AF_INET);
  EXPECT_EQ(entry->h_length, 4);
  ASSERT_NE(entry->h_name, nullptr);
  ASSERT_NE(entry->h_aliases, nullptr);
  ASSERT_NE(entry->h_addr_list, nullptr);
  ASSERT_NE(entry->h_addr_list[0], nullptr);
  winsock_in_addr first;
  // The list holds pointers to raw 4-byte addresses in network order, so they are copied as bytes
  // and not read through a cast pointer.
  std::memcpy(&first, entry->h_addr_list[0], 4);
  EXPECT_STREQ(ws.inet_ntoa(first), "127.0.0.1");
  // A null pointer ends the address list. The counting is done before the next lookup, as that may
  // reuse the storage behind entry.
  int count = 0;
  while (entry->h_addr_list[count]) ++count;
  EXPECT_LE(count, 35);

  winsock_hostent *dotted = ws.gethostbyname("10.1.2.3");
  ASSERT_NE(dotted, nullptr);
  std::memcpy(&first, dotted->h_addr_list[0], 4);
  EXPECT_EQ(ws.ntohl(first.s_addr), 0x0A010203u);
}

TEST_F(StartedTest, GethostbynameResultStaysValidUntilTheSameThreadsNextCall) {
  winsock_hostent *entry = ws.gethostbyname("127.0.0.7");
  ASSERT_NE(entry, nullptr);
  std::thread other([&] { EXPECT_NE(ws.gethostbyname("10.9.8.7"), nullptr); });
  other.join();
  winsock_in_addr first;
  std::memcpy(&first, entry->h_addr_list[0], 4);
  EXPECT_STREQ(ws.inet_ntoa(first), "127.0.0.7");
}

TEST_F(StartedTest, NamesUnderTheReservedInvalidDomainAreNotFound) {
  // The top-level domain "invalid" is reserved never to exist, so the expected answer does not
  // depend on the network. Upper case and a closing dot must make no difference.
  for (const char *name : {"nohost.invalid", "mail.example.INVALID.", "invalid"}) {
    // Set anew for each name, otherwise the error left by the previous name would satisfy the
    // check.
    ws.WSASetLastError(sentinel_error);
    EXPECT_EQ(ws.gethostbyname(name), nullptr) << name;
    EXPECT_EQ(ws.WSAGetLastError(), WSAHOST_NOT_FOUND) << name;
  }
  // 300 characters exceed the 255 that a DNS name may have; such a name is reported as not found,
  // like an unknown one.
  const std::string too_long(300, 'a');
  EXPECT_EQ(ws.gethostbyname(too_long.c_str()), nullptr);
  EXPECT_EQ(ws.WSAGetLastError(), WSAHOST_NOT_FOUND);
}

}  // namespace
