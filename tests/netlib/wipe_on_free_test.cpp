// A connection's buffers are wiped before they go back to the heap: the
// input buffer held every line received, PASS and NEWPASS lines included.
// This program watches the C heap's free itself, so it is a program of its
// own and is left out of sanitizer builds (whose allocator owns free).
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstring>
#include <string>

#include "netlib_test_support.h"

extern "C" void __libc_free(void *);

namespace {
constexpr char secret[] = "PASS correct-horse-battery\r\n";
thread_local bool watching = false;
thread_local int blocks_with_secret = 0;
}  // namespace

extern "C" void free(void *block) {
  if (watching && block) {
    size_t size = malloc_usable_size(block);
    const char *bytes = static_cast<const char *>(block);
    if (memmem(bytes, size, "correct-horse", 13)) ++blocks_with_secret;
  }
  __libc_free(block);
}

namespace netlib_test {
namespace {

TEST(TcpWipe, BuffersAreWipedBeforeTheyAreReleased) {
  ScriptedSockets sockets;
  ASSERT_TRUE(sockets.acquire());
  for (bool by_close : {false, true}) {
    SCOPED_TRACE(by_close ? "tcp_close with free_on_close" : "tcp_free");
    tcp_conn *conn = tcp_create(by_close ? free_on_close : 0, 0, 2000);
    ASSERT_NE(conn, nullptr);
    tcp_attach(conn, 1000);
    // Padding first, so that the heap's own bookkeeping at the start of a
    // released block cannot hide the secret either way.
    std::string bytes = std::string(64, 'x') + "\r\n" + secret;
    sockets.push(ord_select, 1);
    sockets.push(ord_recv, static_cast<int>(bytes.size()), 0, bytes);
    char line[496];
    ASSERT_GT(tcp_read_line(conn, line, sizeof line), 0);
    ASSERT_GT(tcp_read_line(conn, line, sizeof line), 0);
    ASSERT_STREQ(line, secret);
    std::memset(line, 0, sizeof line);
    blocks_with_secret = 0;
    watching = true;
    if (by_close)
      tcp_close(conn);
    else
      tcp_free(conn);
    watching = false;
    EXPECT_EQ(blocks_with_secret, 0);
  }
}

}  // namespace
}  // namespace netlib_test
