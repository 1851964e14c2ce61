// tcp_close with its retry rules, tcp_connect's paths to each numbered
// line, the peer address and the local host name, against the scripted
// sockets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "netlib_test_support.h"
#include "secure/cryptlib_binding.h"
#include "win32/debug_hooks.h"

using namespace netlib_test;

namespace {

// Serves the tests that run on the real clock, where the time inside the line can't be known
// beforehand; HealthyCloseEndsTheTranscript fixes the clock and compares the full text instead.
bool is_closing_line(const std::string &line) {
  return wraps_ctime_text(line, "--- Connection closed normally at ", ". ---");
}

// Gives each test a record that already owns socket 1000, attached without any connect call.
// Google Test runs TearDown even when the ASSERT in SetUp fails, so tcp_free may then get the
// initial null.
class TcpClose : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sockets.acquire());
    conn = create_with_transcript(dir, "close.log");
    tcp_attach(conn, 1000);
  }
  void TearDown() override { tcp_free(conn); }
  ScriptedSockets sockets;
  TranscriptDir dir;
  tcp_conn *conn = nullptr;
};

TEST_F(TcpClose, HealthyCloseEndsTheTranscript) {
  // The third field is the day of the week and says 0, Sunday, yet the expected line reads Tue:
  // the day name has to come from the date, not from this field.
  const SYSTEMTIME afternoon{2026, 12, 0, 22, 14, 7, 9, 0};
  win32_debug_set_local_time(&afternoon);
  // EXPECT rather than ASSERT, because a fatal failure would return here and leave the fixed time
  // set for later tests.
  EXPECT_EQ(tcp_close(conn), 0);
  win32_debug_set_local_time(nullptr);
  ASSERT_EQ(sockets.records(ord_shutdown).size(), 1u);
  EXPECT_EQ(sockets.records(ord_shutdown)[0].detail, WS_SD_BOTH);
  EXPECT_EQ(sockets.calls(ord_closesocket), 1);
  std::vector<std::string> lines = dir.lines("close.log");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "--- Connection closed normally at Tue Dec 22 14:07:09 2026. ---");
  EXPECT_EQ(lines[1], "");  // the stamp alone
  // lines() leaves out the time stamp that starts each line, so the stamp itself has to be checked
  // in the raw text.
  EXPECT_EQ(dir.raw("close.log").substr(0, 9), "14:07:09.");
  // The closed handle's number may soon be another connection's.
  EXPECT_EQ(conn->sock, INVALID_SOCKET);
}

// The two queued errors are both of the kind that is retried. Once they are used up the third
// closesocket succeeds, which gives two warnings, the closing line and the line with the stamp
// alone: four lines.
TEST_F(TcpClose, BusySocketIsRetriedEvery250Ms) {
  sockets.push_failure(ord_closesocket, WSAEWOULDBLOCK);
  sockets.push_failure(ord_closesocket, WSAEINPROGRESS);
  EXPECT_EQ(tcp_close(conn), 0);
  std::vector<script_call_record> calls = sockets.records(ord_closesocket);
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_GE(calls[1].tick - calls[0].tick, 250u);
  EXPECT_GE(calls[2].tick - calls[1].tick, 250u);
  std::vector<std::string> lines = dir.lines("close.log");
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "00: Warning, close error 10035 (operation would block)");
  EXPECT_EQ(lines[1], "00: Warning, close error 10036 (operation already in progress)");
  EXPECT_TRUE(is_closing_line(lines[2]));
}

// WSAENOTSOCK is not a "busy" answer, so there is no second attempt: the usual warning is followed
// by the final line numbered 11.
TEST_F(TcpClose, OtherCloseErrorStopsAtOnce) {
  sockets.push_failure(ord_closesocket, WSAENOTSOCK);
  EXPECT_EQ(tcp_close(conn), -1);
  EXPECT_EQ(sockets.calls(ord_closesocket), 1);
  // The backslash between the question marks keeps them from forming a trigraph with the
  // exclamation mark, which could turn into a vertical bar. The text compared has two plain
  // question marks.
  EXPECT_EQ(dir.lines("close.log"), (std::vector<std::string>{"00: Warning, close error 10038 (invalid socket descriptor)",
                                                               "11: Close error?\?! (10038)"}));
}

TEST_F(TcpClose, GivesUpAfter26Attempts) {
  // 30 failures are more than the limit uses up, so an attempt too many would show in the count
  // instead of meeting a success.
  for (int i = 0; i < 30; ++i) sockets.push_failure(ord_closesocket, WSAEWOULDBLOCK);
  DWORD start = GetTickCount();
  EXPECT_EQ(tcp_close(conn), -1);
  DWORD elapsed = GetTickCount() - start;
  EXPECT_EQ(sockets.calls(ord_closesocket), 26);
  std::vector<std::string> lines = dir.lines("close.log");
  // One warning for each of the 26 attempts, then the line that gives up.
  ASSERT_EQ(lines.size(), 27u);
  for (int i = 0; i < 26; ++i) EXPECT_EQ(lines[static_cast<size_t>(i)], "00: Warning, close error 10035 (operation would block)");
  EXPECT_EQ(lines[26], "12: Close retry failure (10035).");
  // 25 pauses of 250 ms.
  EXPECT_GE(elapsed, 6250u);
  // A wide margin for a slow machine, but still a check on the pause: 25 pauses of 800 ms would
  // already reach 20000.
  EXPECT_LT(elapsed, 20000u);
}

// tcp_close frees these records itself, so the pointer must not be used or freed after the call.
// The null case shows that a missing record is reported as -1.
TEST_F(TcpClose, FreeOnCloseReleasesTheRecordWhateverTheResult) {
  // Leak detection in the sanitizer build sees a record left behind.
  tcp_conn *owned = tcp_create(free_on_close, 0, 0);
  EXPECT_EQ(tcp_close(owned), 0);
  owned = tcp_create(free_on_close, 0, 0);
  sockets.push_failure(ord_closesocket, WSAENOTSOCK);
  EXPECT_EQ(tcp_close(owned), -1);
  EXPECT_EQ(tcp_close(nullptr), -1);
}

// The table entry is a plain function pointer and can't carry state, so the fake passes its
// argument and its result through these globals.
int destroyed_session = 0;
int destroy_status = 0;
int record_destroy(CRYPT_SESSION session) {
  destroyed_session = session;
  return destroy_status;
}

TEST_F(TcpClose, SecureRecordEndsItsSessionFirst) {
  cryptlib_entry_table saved = cryptlib;
  cryptlib.cryptDestroySession = record_destroy;
  struct row {
    int status;
    std::vector<std::string> first_lines;
  };
  // A failing destroy only adds its line ahead of the closing one. tcp_close goes on to close the
  // socket and returns 0 in both rows.
  const row rows[] = {{0, {}}, {-21, {"23: Error -21 destroying CryptLib session."}}};
  for (const row &r : rows) {
    TranscriptDir own;
    tcp_conn *secured = create_with_transcript(own, "secure.log", secure);
    secured->tls_session = 31;
    // Cleared for each row, or the 31 left by the first row would pass for a call in the second.
    destroyed_session = 0;
    destroy_status = r.status;
    EXPECT_EQ(tcp_close(secured), 0);
    EXPECT_EQ(destroyed_session, 31);
    // The session number and the flag are both cleared by the close, so that the later tcp_free
    // doesn't end the same session again.
    EXPECT_EQ(secured->tls_session, 0);
    EXPECT_EQ(secured->flags & secure, 0u);
    std::vector<std::string> lines = own.lines("secure.log");
    // The two extra lines are the closing line and the stamp alone, as after a plain close.
    ASSERT_EQ(lines.size(), r.first_lines.size() + 2);
    for (size_t i = 0; i < r.first_lines.size(); ++i) EXPECT_EQ(lines[i], r.first_lines[i]);
    destroyed_session = 0;
    tcp_free(secured);
    EXPECT_EQ(destroyed_session, 0);  // nothing left to destroy
  }
  cryptlib = saved;
}

// ---- tcp_connect -------------------------------------------------------------

class TcpConnect : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sockets.acquire());
    // The last argument is the record's time limit in milliseconds, kept short because several
    // tests wait until it runs out.
    conn = create_with_transcript(dir, "connect.log", 0, 0, 500);
  }
  void TearDown() override { tcp_free(conn); }
  // The lines after the two opening ones, which are checked here too.
  std::vector<std::string> result_lines(const std::string &target) {
    std::vector<std::string> lines = dir.lines("connect.log");
    // Returns a marker instead of indexing a short list, so the caller's comparison fails with a
    // readable text.
    if (lines.size() < 2) return {"missing opening lines"};
    EXPECT_TRUE(wraps_ctime_text(lines[0], "--- ", " ---")) << lines[0];
    // The 30 is not the record's own limit: it stays the same with 500 ms and after
    // CallbackEndsTheWaitAfterItsFirstPair sets 60000.
    EXPECT_EQ(lines[1], "Connect to '" + target + "', timeout 30.");
    return {lines.begin() + 2, lines.end()};
  }
  void expect_closed() {
    EXPECT_EQ(sockets.calls(ord_shutdown), 1);
    EXPECT_EQ(sockets.calls(ord_closesocket), 1);
  }
  ScriptedSockets sockets;
  TranscriptDir dir;
  tcp_conn *conn = nullptr;
};

// Nothing is queued, so the connect stays pending and each select reports nothing ready. Only the
// 500 ms limit can end the wait.
TEST_F(TcpConnect, NeverCompletingConnectTimesOut) {
  DWORD start = GetTickCount();
  EXPECT_EQ(tcp_connect("127.0.0.1", 25, conn), -1);
  DWORD elapsed = GetTickCount() - start;
  EXPECT_EQ(result_lines("127.0.0.1:25"), std::vector<std::string>{"6: Socket timeout"});
  expect_closed();
  EXPECT_GE(elapsed, 500u);
  EXPECT_LT(elapsed, 5000u);
  // Without a callback each wait is 100 ms: exception set, then write set.
  std::vector<script_call_record> selects = sockets.records(ord_select);
  ASSERT_GE(selects.size(), 2u);
  for (size_t i = 0; i < selects.size(); ++i) {
    EXPECT_EQ(selects[i].detail, 100);
    // 4 stands for the exception set and 2 for the write set, so even calls look for a failure and
    // odd ones for completion.
    EXPECT_EQ(selects[i].sets, i % 2 == 0 ? 4 : 2);
  }
  // Switched to non-blocking mode first.
  ASSERT_EQ(sockets.records(ord_ioctlsocket).size(), 1u);
  EXPECT_EQ(sockets.records(ord_ioctlsocket)[0].detail, 1);
}

TEST_F(TcpConnect, CompletesAndKeepsTheSocket) {
  // Values left from an earlier connection. They must be zero afterwards, or old buffered counts
  // would be taken for data of the new one.
  conn->bytes_in = 5;
  conn->bytes_out = 6;
  conn->in_count = 7;
  conn->out_count = 8;
  // The order matters: the first answer goes to the exception check and the second to the write
  // check. A 1 in first place would mean a failed connect, as in
  // FailedAttemptShowsInTheExceptionSet.
  sockets.push(ord_select, 0);  // no failure
  sockets.push(ord_select, 1);  // writable: connected
  EXPECT_EQ(tcp_connect("10.1.2.3", 110, conn), 1000);
  EXPECT_EQ(conn->sock, 1000u);
  EXPECT_EQ(conn->bytes_in, 0);
  EXPECT_EQ(conn->bytes_out, 0);
  EXPECT_EQ(conn->in_count, 0);
  EXPECT_EQ(conn->out_count, 0);
  EXPECT_EQ(result_lines("10.1.2.3:110"), std::vector<std::string>{});
  EXPECT_EQ(sockets.calls(ord_closesocket), 0);
}

TEST_F(TcpConnect, FailurePaths) {
  struct row {
    const char *name;
    const char *host;
    std::vector<std::pair<int, int>> steps;  // (ordinal, error): that call fails
    const char *line;
    bool closed;
  };
  const row rows[] = {
      {"five-part dotted address", "1.2.3.4.5", {}, "1: Bad address \"1.2.3.4.5\"", false},
      {"the no-address value", "255.255.255.255", {}, "1: Bad address \"255.255.255.255\"", false},
      {"unknown name", "mail.invalid", {}, "2: Bad address \"mail.invalid\"", false},
      {"no socket", "10.1.2.3", {{ord_socket, WSAENOBUFS}}, "3: Socket failed, 10055 (insufficient internal Winsock buffers available)",
       false},
      {"no non-blocking mode", "10.1.2.3", {{ord_ioctlsocket, WSAENOTSOCK}}, "4: Nonblocking failure, 10038 (invalid socket descriptor)",
       true},
      {"connect refused at once", "10.1.2.3", {{ord_connect, WSAECONNREFUSED}},
       "5: Connect failed, 10061 (connection refused by remote host)", true},
      {"select fails", "10.1.2.3", {{ord_select, WSAENETDOWN}},
       "5: Connect failed, 10050 (network inaccessible, or internal Winsock error)", true},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    // A new script for each row, so that call counts and queued answers start from nothing.
    ScriptedSockets sockets_for_row;
    ASSERT_TRUE(sockets_for_row.acquire());
    TranscriptDir own;
    tcp_conn *c = create_with_transcript(own, "fail.log", 0, 0, 500);
    for (auto [ordinal, error] : r.steps) sockets_for_row.push_failure(ordinal, error);
    EXPECT_EQ(tcp_connect(r.host, 25, c), -1);
    std::vector<std::string> lines = own.lines("fail.log");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2], r.line);
    EXPECT_EQ(sockets_for_row.calls(ord_closesocket), r.closed ? 1 : 0);
    EXPECT_EQ(sockets_for_row.calls(ord_shutdown), r.closed ? 1 : 0);
    // A socket that was made and closed is no longer the record's: a later
    // tcp_close must not close whatever connection has its number now.
    if (r.closed) {
      EXPECT_EQ(c->sock, INVALID_SOCKET);
    }
    tcp_free(c);
  }
}

TEST_F(TcpConnect, FailedAttemptShowsInTheExceptionSet) {
  sockets.push(ord_select, 1);
  EXPECT_EQ(tcp_connect("10.1.2.3", 25, conn), -1);
  EXPECT_EQ(result_lines("10.1.2.3:25"), std::vector<std::string>{"15: Peer connect failure"});
  expect_closed();
}

TEST_F(TcpConnect, NameIsResolvedToItsFirstAddress) {
  // The length is given because the address contains zero bytes; without it the string would end
  // after the first byte.
  sockets.push(ord_gethostbyname, 1, 0, std::string("\x7f\x00\x00\x01", 4));
  // A connect that answers 0 is complete at once. No select answer is queued, so waiting for one
  // would end in a time-out instead of 1000.
  sockets.push(ord_connect, 0);
  EXPECT_EQ(tcp_connect("mail.example", 587, conn), 1000);
  EXPECT_EQ(result_lines("mail.example:587"), std::vector<std::string>{});
}

TEST_F(TcpConnect, InProgressConnectIsCalledAgainAfter250Ms) {
  sockets.push_failure(ord_connect, WSAEINPROGRESS);
  sockets.push(ord_connect, 0);
  EXPECT_EQ(tcp_connect("10.1.2.3", 25, conn), 1000);
  std::vector<script_call_record> connects = sockets.records(ord_connect);
  ASSERT_EQ(connects.size(), 2u);
  EXPECT_GE(connects[1].tick - connects[0].tick, 250u);
}

TEST_F(TcpConnect, ConnectStuckInProgressEndsAtTheTimeLimit) {
  // 20 failures at 250 ms each would last about 5 s, ten times the limit of 500 ms, so the limit
  // must end the loop before the queue is empty.
  for (int i = 0; i < 20; ++i) sockets.push_failure(ord_connect, WSAEINPROGRESS);
  EXPECT_EQ(tcp_connect("10.1.2.3", 25, conn), -1);
  EXPECT_LT(sockets.calls(ord_connect), 20);
  EXPECT_EQ(result_lines("10.1.2.3:25"), std::vector<std::string>{"6: Socket timeout"});
  expect_closed();
}

TEST_F(TcpConnect, BlockingOptionKeepsTheSocketBlocking) {
  settings.network_options[1] = option_blocking.bit;
  sockets.push(ord_connect, 0);
  EXPECT_EQ(tcp_connect("10.1.2.3", 25, conn), 1000);
  EXPECT_EQ(sockets.calls(ord_ioctlsocket), 0);
}

int pair_callbacks = 0;
// A negative result asks the wait to stop.
int32_t end_after_first_pair(uint32_t) {
  ++pair_callbacks;
  return -1;
}

TEST_F(TcpConnect, CallbackEndsTheWaitAfterItsFirstPair) {
  // With a limit of a minute, a prompt end can only come from the callback. The transcript still
  // reports it as a time-out.
  tcp_set_timeout(conn, 60000);
  tcp_set_callback(conn, end_after_first_pair, 0);
  pair_callbacks = 0;
  EXPECT_EQ(tcp_connect("10.1.2.3", 25, conn), -1);
  EXPECT_EQ(pair_callbacks, 1);
  std::vector<script_call_record> selects = sockets.records(ord_select);
  // One pair is an exception check and a write check; the callback runs after both.
  ASSERT_EQ(selects.size(), 2u);
  EXPECT_EQ(selects[0].detail, 1000);  // with a callback each wait is 1 s
  EXPECT_EQ(result_lines("10.1.2.3:25"), std::vector<std::string>{"6: Socket timeout"});
}

// ---- Peer address and local host name ----------------------------------------------

TEST(TcpAddressText, PeerAddress) {
  ScriptedSockets sockets;
  ASSERT_TRUE(sockets.acquire());
  tcp_conn *conn = tcp_create(0, 0, 0);
  // Four address bytes and then the port in network order, 0x0019 being 25. Only the address may
  // appear in the result.
  sockets.push(ord_getpeername, 0, 0, std::string("\x0a\x01\x02\x03\x00\x19", 6));
  // Room for the longest dotted address, 15 characters, and the terminator.
  char text[16];
  EXPECT_EQ(tcp_peer_address(conn, text), winsock.inet_addr("10.1.2.3"));
  EXPECT_STREQ(text, "10.1.2.3");
  sockets.push(ord_getpeername, 0, 0, std::string("\xff\xff\xff\xfe", 4));
  EXPECT_EQ(tcp_peer_address(conn, nullptr), winsock.inet_addr("255.255.255.254"));
  // No peer (the quiet library's "not connected"): 0.
  EXPECT_EQ(tcp_peer_address(conn, text), 0u);
  tcp_free(conn);
}

TEST(TcpAddressText, LocalHostName) {
  struct row {
    const char *name;
    std::vector<std::pair<int, int>> failures;  // gethostname failures first
    const char *host_name;                      // then its answer, or null
    const char *local_address;                  // gethostbyname(""), or null
    int32_t size;
    const char *expected;                       // null: no answer
  };
  const row rows[] = {
      {"a plain name", {}, "mailhost", nullptr, 64, "mailhost"},
      {"a numeric name", {}, "4711", nullptr, 64, "[4711]"},
      {"bracketed text cut to the buffer", {}, "4711", nullptr, 6, "[4711"},
      // The buffer holds size - 1 characters and the terminator.
      {"a name that fills the buffer exactly", {}, "vm", nullptr, 3, "vm"},
      {"a name one too long: the local address, cut", {}, "mail", "\x7f\x00\x00\x01", 4, "[12"},
      {"no name: the local address", {{ord_gethostname, WSAENETDOWN}, {ord_gethostname, WSAEINVAL}}, nullptr,
       "\xc0\xa8\x01\x05", 64, "[192.168.1.5]"},
      {"neither name nor address", {{ord_gethostname, WSAEINVAL}}, nullptr, nullptr, 64, nullptr},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    ScriptedSockets sockets;
    ASSERT_TRUE(sockets.acquire());
    for (auto [ordinal, error] : r.failures) sockets.push_failure(ordinal, error);
    // Queued after the failures, so the name is the answer to the first call that succeeds.
    if (r.host_name) sockets.push(ord_gethostname, 0, 0, r.host_name);
    if (r.local_address) sockets.push(ord_gethostbyname, 1, 0, std::string(r.local_address, 4));
    char buffer[64];
    char *answer = local_host_name(buffer, r.size);
    if (r.expected) {
      // The result is the caller's own buffer, or null when there is no answer.
      EXPECT_EQ(answer, buffer);
      EXPECT_STREQ(buffer, r.expected);
    } else {
      EXPECT_EQ(answer, nullptr);
    }
    // A network that is not ready yet is asked again after 250 ms.
    std::vector<script_call_record> asks = sockets.records(ord_gethostname);
    // Only the row with two failures asks twice: WSAENETDOWN is tried again, while WSAEINVAL ends
    // the asking and leads to the local address.
    if (r.failures.size() == 2) {
      ASSERT_EQ(asks.size(), 2u);
      EXPECT_GE(asks[1].tick - asks[0].tick, 250u);
    }
    // No queued answer may be left over, which shows that the address lookup took place in the
    // rows that supply one.
    EXPECT_EQ(sockets.pending(), 0);
  }
}

}  // namespace
