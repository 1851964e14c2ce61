// The four transports, buffered_send and tcp_flush, line input and output,
// each retry and failure row run exactly against the scripted sockets.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "netlib_test_support.h"
#include "secure/cryptlib_binding.h"
#include "win32/debug_hooks.h"

using namespace netlib_test;

namespace {

// One scripted answer. For a receive, result is the byte count and data holds the bytes; for a
// failure, result is SOCKET_ERROR and error is the code that the transport will see.
struct step {
  int ordinal;
  int result;
  int error;
  std::string data;
};

enum class transport { nb_read, blocking_read, nb_write, blocking_write };

// One case for run_row. The last two fields have defaults, so most rows leave them out; a row that
// sets length has to give wanted as well.
struct transport_row {
  const char *name;
  transport which;
  std::vector<step> steps;
  int32_t expected;
  const char *line;  // the transcript's only line, or null for none
  int selects;       // select calls expected, -1: not checked
  uint32_t min_ms;   // the pauses the row must take at least
  int32_t wanted = 0;
  int32_t length = 11;  // for the writes: of "hello world"
};

// 0 means "go on waiting". Setting any callback also shortens each select from 1 s to 100 ms,
// which keeps the rows quick.
int32_t never_ends(uint32_t) { return 0; }

// Runs one row: timeout 2 s, a callback that never ends the wait (so an
// empty select waits 100 ms, not 1 s).
void run_row(const transport_row &row) {
  SCOPED_TRACE(row.name);
  // Has to come before the TranscriptDir: this constructor clears the transcript settings and
  // would undo what the directory had just configured.
  ScriptedSockets sockets;
  // A failed ASSERT leaves run_row only, so the table goes on with its next row.
  ASSERT_TRUE(sockets.loaded());
  ASSERT_TRUE(sockets.acquire());
  TranscriptDir dir;
  tcp_conn *conn = create_with_transcript(dir, "row.log", 0, 0, 2000);
  tcp_attach(conn, 1000);
  tcp_set_callback(conn, never_ends, 0);
  // Scripted after acquire, so nothing but the transport's own calls can use up the steps. Answers
  // are matched by ordinal; the mixed order in the rows is there for the reader.
  for (const step &s : row.steps) sockets.push(s.ordinal, s.result, s.error, s.data);

  char buffer[64] = {};
  DWORD start = GetTickCount();
  int32_t result = 0;
  switch (row.which) {
    case transport::nb_read: result = nb_read(conn, buffer, 10, row.wanted); break;
    case transport::blocking_read: result = blocking_read(conn, buffer, 10, row.wanted); break;
    case transport::nb_write: result = nb_write(conn, "hello world", row.length); break;
    case transport::blocking_write: result = blocking_write(conn, "hello world", row.length); break;
  }
  // Unsigned subtraction gives the right span even if the tick count wraps in between.
  DWORD elapsed = GetTickCount() - start;
  EXPECT_EQ(result, row.expected);
  std::vector<std::string> expected_lines;
  // A row without a line demands an empty transcript, so retries must leave no trace there.
  if (row.line) expected_lines.push_back(row.line);
  EXPECT_EQ(dir.lines("row.log"), expected_lines);
  if (row.selects >= 0) {
    EXPECT_EQ(sockets.calls(ord_select), row.selects);
  }
  // Only a lower bound: a loaded machine may always take longer.
  EXPECT_GE(elapsed, row.min_ms);
  // Steps left over mean that the transport gave up or finished earlier than the row says.
  EXPECT_EQ(sockets.pending(), 0) << "the row's script was not used up";
  tcp_free(conn);
}

constexpr int fails = SOCKET_ERROR;

// With wanted 0 the first receive that brings data ends the read. With wanted 10 the cycles add
// up, 4 and then 6 bytes. A peer that closes after 4 bytes gives 4, not 0 or -1, so the caller
// still gets what came. Would-block and in-progress start a new cycle with a new select; other
// socket errors give -1 and one transcript line.
TEST(TcpTransports, NonBlockingReadRows) {
  // After the steps come the result, the transcript line, the select count, the least time and,
  // where given, wanted. The last row thus reads: 4 bytes, no line, 2 selects, no pause, 10
  // wanted.
  const transport_row rows[] = {
      {"delivers what the first receive gives", transport::nb_read, {{ord_select, 1, 0, ""}, {ord_recv, 4, 0, "abcd"}}, 4,
       nullptr, 1, 0},
      {"select in progress: 55 ms, next cycle", transport::nb_read,
       {{ord_select, fails, 10036, ""}, {ord_select, 1, 0, ""}, {ord_recv, 2, 0, "ab"}}, 2, nullptr, 2, 55},
      {"select fails otherwise", transport::nb_read, {{ord_select, fails, 10022, ""}}, -1,
       "13: NB Select error 10022 (no error description available)", 1, 0},
      {"select times out: next cycle", transport::nb_read,
       {{ord_select, 0, 0, ""}, {ord_select, 1, 0, ""}, {ord_recv, 1, 0, "z"}}, 1, nullptr, 2, 0},
      {"receive would block: next cycle", transport::nb_read,
       {{ord_select, 1, 0, ""}, {ord_recv, fails, 10035, ""}, {ord_select, 1, 0, ""}, {ord_recv, 1, 0, "y"}}, 1, nullptr,
       2, 0},
      {"receive in progress: 55 ms, next cycle", transport::nb_read,
       {{ord_select, 1, 0, ""}, {ord_recv, fails, 10036, ""}, {ord_select, 1, 0, ""}, {ord_recv, 1, 0, "y"}}, 1, nullptr,
       2, 55},
      {"reset by the peer", transport::nb_read, {{ord_select, 1, 0, ""}, {ord_recv, fails, 10054, ""}}, -1,
       "7: NB Socket read error 10054 (connection aborted by remote host)", 1, 0},
      {"peer closed before anything came", transport::nb_read, {{ord_select, 1, 0, ""}, {ord_recv, 0, 0, ""}}, 0,
       nullptr, 1, 0},
      {"wanted 10 from 4 and 6", transport::nb_read,
       {{ord_select, 1, 0, ""}, {ord_recv, 4, 0, "abcd"}, {ord_select, 1, 0, ""}, {ord_recv, 6, 0, "efghij"}}, 10,
       nullptr, 2, 0, 10},
      {"wanted 10, peer closes after 4", transport::nb_read,
       {{ord_select, 1, 0, ""}, {ord_recv, 4, 0, "abcd"}, {ord_select, 1, 0, ""}, {ord_recv, 0, 0, ""}}, 4, nullptr, 2,
       0, 10},
  };
  for (const transport_row &row : rows) run_row(row);
}

// Two things differ from the non-blocking read. Would-block (10035) is a failure here. A receive
// in progress (10036) is repeated after 100 ms without another select, so two of them take 200 ms
// with a select count of 1.
TEST(TcpTransports, BlockingReadRows) {
  const transport_row rows[] = {
      {"select in progress: 250 ms", transport::blocking_read,
       {{ord_select, fails, 10036, ""}, {ord_select, 1, 0, ""}, {ord_recv, 3, 0, "abc"}}, 3, nullptr, 2, 250},
      {"select fails otherwise", transport::blocking_read, {{ord_select, fails, 10038, ""}}, -1,
       "13: Select error 10038 (invalid socket descriptor)", 1, 0},
      {"select times out: next cycle", transport::blocking_read,
       {{ord_select, 0, 0, ""}, {ord_select, 1, 0, ""}, {ord_recv, 1, 0, "z"}}, 1, nullptr, 2, 0},
      {"receive would block is a failure", transport::blocking_read, {{ord_select, 1, 0, ""}, {ord_recv, fails, 10035, ""}},
       -1, "7: Socket read error 10035 (operation would block)", 1, 0},
      {"receive in progress: 100 ms, receive again without select", transport::blocking_read,
       {{ord_select, 1, 0, ""}, {ord_recv, fails, 10036, ""}, {ord_recv, fails, 10036, ""}, {ord_recv, 3, 0, "abc"}}, 3,
       nullptr, 1, 200},
      {"wanted 10, peer closes after 4", transport::blocking_read,
       {{ord_select, 1, 0, ""}, {ord_recv, 4, 0, "abcd"}, {ord_select, 1, 0, ""}, {ord_recv, 0, 0, ""}}, 4, nullptr, 2,
       0, 10},
  };
  for (const transport_row &row : rows) run_row(row);
}

// The blocking read's recv, repeated while a call is in progress, still
// ends at the operation's time limit with the time-out line.
TEST(TcpTransports, BlockingReceiveInProgressEndsAtTheTimeLimit) {
  ScriptedSockets sockets;
  ASSERT_TRUE(sockets.acquire());
  TranscriptDir dir;
  tcp_conn *conn = create_with_transcript(dir, "busy.log", 0, 0, 300);
  tcp_attach(conn, 1000);
  // One ready select is enough, since the retries stay at the receive. This is the inner loop that
  // the time limit must also cover.
  sockets.push(ord_select, 1);
  for (int i = 0; i < 40; ++i) sockets.push_failure(ord_recv, 10036);  // 4 s of pauses
  char buffer[16];
  DWORD start = GetTickCount();
  // Running out of time answers 0, not the -1 of a socket error.
  EXPECT_EQ(blocking_read(conn, buffer, sizeof buffer, 0), 0);
  DWORD elapsed = GetTickCount() - start;
  EXPECT_GE(elapsed, 300u);
  EXPECT_LT(elapsed, 2000u);
  // Pauses of 100 ms fit about three times into 300 ms, so 10 leaves room. A loop that ignored the
  // limit would use all 40 scripted failures.
  EXPECT_LE(sockets.calls(ord_recv), 10);
  EXPECT_EQ(dir.lines("busy.log"), std::vector<std::string>{"8: Socket read timeout"});
  tcp_free(conn);
}

// A send without a scripted answer takes everything it is offered, which is why most rows script
// selects only. In the partial row the first send takes 4 of the 11 bytes, and after a second
// select the other 7 go out. Lengths of 0 and below come straight back without touching the
// socket.
TEST(TcpTransports, NonBlockingWriteRows) {
  const transport_row rows[] = {
      {"length 0: no select", transport::nb_write, {}, 0, nullptr, 0, 0, 0, 0},
      {"negative length returned as it is", transport::nb_write, {}, -3, nullptr, 0, 0, 0, -3},
      {"everything in one send", transport::nb_write, {{ord_select, 1, 0, ""}}, 11, nullptr, 1, 0},
      {"partial sends complete", transport::nb_write,
       {{ord_select, 1, 0, ""}, {ord_send, 4, 0, ""}, {ord_select, 1, 0, ""}}, 11, nullptr, 2, 0},
      {"select in progress: 55 ms", transport::nb_write, {{ord_select, fails, 10036, ""}, {ord_select, 1, 0, ""}}, 11,
       nullptr, 2, 55},
      {"select fails otherwise", transport::nb_write, {{ord_select, fails, 10050, ""}}, -1,
       "13: Select error 10050 (network inaccessible, or internal Winsock error)", 1, 0},
      {"select times out: 1 ms, next cycle", transport::nb_write, {{ord_select, 0, 0, ""}, {ord_select, 1, 0, ""}}, 11,
       nullptr, 2, 1},
      {"send would block: next cycle", transport::nb_write,
       {{ord_select, 1, 0, ""}, {ord_send, fails, 10035, ""}, {ord_select, 1, 0, ""}}, 11, nullptr, 2, 1},
      {"send in progress: next cycle", transport::nb_write,
       {{ord_select, 1, 0, ""}, {ord_send, fails, 10036, ""}, {ord_select, 1, 0, ""}}, 11, nullptr, 2, 1},
      {"send fails otherwise", transport::nb_write, {{ord_select, 1, 0, ""}, {ord_send, fails, 10054, ""}}, -1,
       "9: Socket write error 10054 (connection aborted by remote host)", 1, 0},
  };
  for (const transport_row &row : rows) run_row(row);
}

// Would-block is a failure here too, as in the blocking read. A send in progress, however, goes
// back through select after its 250 ms, so that row counts two selects where the read counted one.
TEST(TcpTransports, BlockingWriteRows) {
  const transport_row rows[] = {
      {"length 0", transport::blocking_write, {}, 0, nullptr, 0, 0, 0, 0},
      {"select in progress: 250 ms", transport::blocking_write, {{ord_select, fails, 10036, ""}, {ord_select, 1, 0, ""}},
       11, nullptr, 2, 250},
      {"select fails otherwise", transport::blocking_write, {{ord_select, fails, 10038, ""}}, -1,
       "14: Select error 10038 (invalid socket descriptor)", 1, 0},
      {"select times out: next cycle", transport::blocking_write, {{ord_select, 0, 0, ""}, {ord_select, 1, 0, ""}}, 11,
       nullptr, 2, 0},
      {"send would block is a failure", transport::blocking_write, {{ord_select, 1, 0, ""}, {ord_send, fails, 10035, ""}},
       -1, "9: Socket write error 10035 (operation would block)", 1, 0},
      {"send in progress: 250 ms", transport::blocking_write,
       {{ord_select, 1, 0, ""}, {ord_send, fails, 10036, ""}, {ord_select, 1, 0, ""}}, 11, nullptr, 2, 250},
  };
  for (const transport_row &row : rows) run_row(row);
}

// A transport that gets nothing gives up after timeout_ms with its line.
TEST(TcpTransports, TimeOutLines) {
  struct row {
    transport which;
    const char *line;
  };
  const row rows[] = {
      {transport::nb_read, "8: NB Socket read timeout"},
      {transport::blocking_read, "8: Socket read timeout"},
      {transport::nb_write, "10: Socket write timeout"},
      {transport::blocking_write, "10: Socket write timeout"},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.line);
    ScriptedSockets sockets;
    // Nothing is pushed after this, so each select ends as a quiet wait and the time limit alone
    // can end the transport.
    ASSERT_TRUE(sockets.acquire());
    TranscriptDir dir;
    tcp_conn *conn = create_with_transcript(dir, "timeout.log", 0, 0, 300);
    tcp_set_callback(conn, never_ends, 0);
    char buffer[16];
    DWORD start = GetTickCount();
    int32_t result = 0;
    switch (r.which) {
      case transport::nb_read: result = nb_read(conn, buffer, sizeof buffer, 0); break;
      case transport::blocking_read: result = blocking_read(conn, buffer, sizeof buffer, 0); break;
      case transport::nb_write: result = nb_write(conn, "x", 1); break;
      case transport::blocking_write: result = blocking_write(conn, "x", 1); break;
    }
    DWORD elapsed = GetTickCount() - start;
    // Writes also answer 0 when time runs out. The transcript line is what tells this from a write
    // of no bytes.
    EXPECT_EQ(result, 0);
    EXPECT_EQ(dir.lines("timeout.log"), std::vector<std::string>{r.line});
    EXPECT_GE(elapsed, 300u);
    EXPECT_LT(elapsed, 3000u);
    // While a callback is set every wait is 100 ms.
    for (const script_call_record &call : sockets.records(ord_select)) EXPECT_EQ(call.detail, 100);
    tcp_free(conn);
  }
}

// The record's limit of 2000 ms is longer than one wait, so the 1000 seen below is the cycle's own
// length and not what was left of the limit.
TEST(TcpTransports, WithoutCallbackEachWaitIsOneSecond) {
  ScriptedSockets sockets;
  ASSERT_TRUE(sockets.acquire());
  tcp_conn *conn = tcp_create(0, 0, 2000);
  sockets.push(ord_select, 1);
  sockets.push(ord_recv, 2, 0, "ok");
  char buffer[16];
  EXPECT_EQ(nb_read(conn, buffer, sizeof buffer, 0), 2);
  // An ASSERT, because the next line indexes the first record.
  ASSERT_EQ(sockets.records(ord_select).size(), 1u);
  EXPECT_EQ(sockets.records(ord_select)[0].detail, 1000);
  // For a receive, detail is the size asked for; for a select it is the wait in milliseconds.
  EXPECT_EQ(sockets.records(ord_recv)[0].detail, 16);  // asked for up to size
  tcp_free(conn);
}

// A global, because the callback is a plain function pointer and cannot carry a counter. The test
// sets it to zero before use.
int32_t callback_calls = 0;
int32_t ends_the_wait(uint32_t data) {
  ++callback_calls;
  // The number given to tcp_set_callback must come back unchanged.
  EXPECT_EQ(data, 77u);
  return -1;
}

TEST(TcpTransports, CallbackIsAskedFromTheSecondCycleAndEndsTheWait) {
  ScriptedSockets sockets;
  ASSERT_TRUE(sockets.acquire());
  TranscriptDir dir;
  // A limit of 60 s makes sure that the callback, not the clock, ends the wait.
  tcp_conn *conn = create_with_transcript(dir, "callback.log", 0, 0, 60000);
  tcp_set_callback(conn, ends_the_wait, 77);
  callback_calls = 0;
  char buffer[16];
  // Ending by callback looks just like running out of time: the answer is 0 and the transcript
  // shows the same time-out line.
  EXPECT_EQ(nb_read(conn, buffer, sizeof buffer, 0), 0);
  EXPECT_EQ(callback_calls, 1);
  EXPECT_EQ(sockets.calls(ord_select), 1);  // the first cycle waited, the second ended
  EXPECT_EQ(dir.lines("callback.log"), std::vector<std::string>{"8: NB Socket read timeout"});
  tcp_free(conn);
}

TEST(TcpTransports, TimeLimitHoldsAcrossTheTickCountWrap) {
  ScriptedSockets sockets;
  ASSERT_TRUE(sockets.acquire());
  win32_debug_set_tick_count(0xFFFFFF00u);  // 256 ms before the wrap
  // 600 ms from here is 344 ms past the wrap, so the end time is a smaller number than the start.
  // Comparing the two directly would end the wait at once; elapsed time has to come from an
  // unsigned difference.
  tcp_conn *conn = tcp_create(0, 0, 600);
  tcp_set_callback(conn, never_ends, 0);
  char buffer[16];
  DWORD start = GetTickCount();
  EXPECT_EQ(nb_read(conn, buffer, sizeof buffer, 0), 0);
  DWORD elapsed = GetTickCount() - start;
  // The tick count is shared by the process, so it is put right before the checks and the tests
  // that follow.
  win32_debug_set_tick_offset(0);
  // Neither at once (a deadline past the wrap) nor never.
  EXPECT_GE(elapsed, 600u);
  EXPECT_LT(elapsed, 5000u);
  tcp_free(conn);
}

// The read has to flush first: otherwise the peer would still be waiting for a command that sits
// in the buffer while this side waits for the reply.
TEST(TcpTransports, ReadSendsWaitingOutputFirst) {
  ScriptedSockets sockets;
  ASSERT_TRUE(sockets.acquire());
  tcp_conn *conn = tcp_create(buffered_output, 0, 2000);
  EXPECT_EQ(buffered_send(conn, "QUIT\r\n", 6), 6);
  // The 6 answered above means "taken", not "sent".
  EXPECT_EQ(sockets.calls(ord_send), 0);
  sockets.push(ord_select, 1);  // the flush's write
  sockets.push(ord_select, 1);  // the read
  sockets.push(ord_recv, 2, 0, "ok");
  char buffer[16];
  EXPECT_EQ(nb_read(conn, buffer, sizeof buffer, 0), 2);
  EXPECT_EQ(sockets.sent(), "QUIT\r\n");
  EXPECT_EQ(conn->out_count, 0);
  tcp_free(conn);
}

// ---- buffered_send and tcp_flush ---------------------------------------------

class TcpBufferedSend : public ::testing::Test {
 protected:
  void SetUp() override {
    // If this fails, the test body is skipped but TearDown still runs. conn is then null, which
    // tcp_free accepts.
    ASSERT_TRUE(sockets.acquire());
    conn = tcp_create(buffered_output, 0, 2000);
    // Enough ready selects for the writes of any test here. Unused ones do no harm, since these
    // tests do not check pending.
    for (int i = 0; i < 4; ++i) sockets.push(ord_select, 1);
  }
  void TearDown() override { tcp_free(conn); }
  // For a send, detail is the length offered, so this list shows how the text was divided into
  // calls.
  std::vector<int> send_lengths() const {
    std::vector<int> lengths;
    for (const script_call_record &call : sockets.records(ord_send)) lengths.push_back(call.detail);
    return lengths;
  }
  // A running alphabet rather than one repeated letter, so that a block sent twice, lost or out of
  // place changes the text. Starting one text at 'a' and the other at 'A' shows where the second
  // begins.
  static std::string bytes(size_t n, char first) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(first + i % 26);
    return s;
  }
  ScriptedSockets sockets;
  tcp_conn *conn = nullptr;
};

TEST_F(TcpBufferedSend, ShortTextWaitsInTheBuffer) {
  EXPECT_EQ(buffered_send(conn, "0123456789", 10), 10);
  EXPECT_EQ(conn->out_count, 10);
  EXPECT_EQ(sockets.calls(ord_send), 0);
  // The flush answers the bytes it wrote, and 0 once the buffer is empty.
  EXPECT_EQ(tcp_flush(conn), 10);
  EXPECT_EQ(conn->out_count, 0);
  EXPECT_EQ(sockets.sent(), "0123456789");
  EXPECT_EQ(tcp_flush(conn), 0);
}

// 5000 bytes would not fit the 2048-byte buffer, and with nothing waiting there is no order to
// keep. They go out in one call instead of being copied through in pieces.
TEST_F(TcpBufferedSend, LongTextIntoAnEmptyBufferGoesOutAtOnce) {
  std::string text = bytes(5000, 'a');
  EXPECT_EQ(buffered_send(conn, text.data(), 5000), 5000);
  EXPECT_EQ(send_lengths(), std::vector<int>{5000});
  EXPECT_EQ(conn->out_count, 0);
  EXPECT_EQ(sockets.sent(), text);
}

// 100 bytes are waiting, so 1948 of the 3000 fill the buffer to 2048 and it is written. The other
// 1052 fit and wait for the next write or flush.
TEST_F(TcpBufferedSend, FillsTheBufferWritesItAndKeepsTheRest) {
  std::string first = bytes(100, 'a'), second = bytes(3000, 'A');
  EXPECT_EQ(buffered_send(conn, first.data(), 100), 100);
  EXPECT_EQ(buffered_send(conn, second.data(), 3000), 3000);
  EXPECT_EQ(send_lengths(), std::vector<int>{2048});
  std::string all = first + second;
  EXPECT_EQ(sockets.sent(), all.substr(0, 2048));
  // Checked with ASSERT because the next line reads that many bytes from the buffer.
  ASSERT_EQ(conn->out_count, 1052);
  EXPECT_EQ(std::string(conn->out_buffer, 1052), all.substr(2048));
}

// The first 1948 bytes top up the buffer, which leaves 5000 - 1948 = 3052. That is more than the
// buffer holds, so it is sent directly. The answer must be the caller's 5000 and not the length of
// the last send.
TEST_F(TcpBufferedSend, LongTextAfterAFullBufferAnswersTheWholeLength) {
  std::string first = bytes(100, 'a'), second = bytes(5000, 'A');
  EXPECT_EQ(buffered_send(conn, first.data(), 100), 100);
  // 2048 from the buffer, then the remaining 3052 at once: all 5000 taken.
  EXPECT_EQ(buffered_send(conn, second.data(), 5000), 5000);
  EXPECT_EQ(send_lengths(), (std::vector<int>{2048, 3052}));
  EXPECT_EQ(sockets.sent(), first + second);
  EXPECT_EQ(conn->out_count, 0);
}

TEST_F(TcpBufferedSend, FailedBufferWriteKeepsWhatWasWaiting) {
  std::string first = bytes(100, 'a'), second = bytes(3000, 'A');
  buffered_send(conn, first.data(), 100);
  // Fails the write of the full buffer, at the point where part of the second text would already
  // have joined the first.
  sockets.push_failure(ord_send, WSAECONNRESET);
  EXPECT_EQ(buffered_send(conn, second.data(), 3000), -1);
  // After -1 none of the second text counts as taken. The caller may offer it again whole without
  // any byte going out twice.
  EXPECT_EQ(conn->out_count, 100);
  EXPECT_EQ(std::string(conn->out_buffer, 100), first);
}

TEST_F(TcpBufferedSend, UnbufferedRecordPassesStraightThrough) {
  // The flag is looked at on each call, not only at creation, so clearing it here is enough to
  // stop the buffering.
  conn->flags = 0;
  EXPECT_EQ(buffered_send(conn, "0123456789", 10), 10);
  EXPECT_EQ(send_lengths(), std::vector<int>{10});
  EXPECT_EQ(buffered_send(conn, "x", 0), 0);
}

// The first argument says whether more will follow. With 1 the text waits in the buffer; with 0
// everything waiting goes out together with the new text, in order.
TEST_F(TcpBufferedSend, SendExAndPrintfExFlushWhenNothingMoreComes) {
  EXPECT_EQ(tcp_send_ex(1, conn, "one "), 4);
  EXPECT_EQ(tcp_printf_ex(1, conn, "%s ", "two"), 4);
  EXPECT_EQ(sockets.calls(ord_send), 0);
  EXPECT_EQ(tcp_printf_ex(0, conn, "%d\r\n", 3), 3);
  EXPECT_EQ(sockets.sent(), "one two 3\r\n");
  EXPECT_EQ(tcp_send_ex(0, conn, "end"), 3);
  EXPECT_EQ(sockets.sent(), "one two 3\r\nend");
  // 4 + 4 + 3 + 3 bytes, each text counted once although the first three left the buffer together.
  EXPECT_EQ(conn->bytes_out, 14);
}

// ---- Line input and output -----------------------------------------------------

class TcpLineInput : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sockets.acquire());
    conn = create_with_transcript(dir, "lines.log", 0, 0, 2000);
    tcp_attach(conn, 1000);
  }
  void TearDown() override { tcp_free(conn); }
  // Scripts one full read cycle: a select that reports data, then a receive that hands over these
  // bytes. One call stands for one receive, so splitting a text over two calls tests how its
  // pieces are joined.
  void deliver(const std::string &bytes) {
    sockets.push(ord_select, 1);
    sockets.push(ord_recv, static_cast<int>(bytes.size()), 0, bytes);
  }
  // Members are built in this order. The sockets clear the transcript settings, so the directory
  // has to come after them.
  ScriptedSockets sockets;
  TranscriptDir dir;
  tcp_conn *conn = nullptr;
};

TEST_F(TcpLineInput, TwoLinesInOneReceive) {
  deliver("USER bob\r\nPASS secret\r\n");
  char line[496];
  // The count includes CR LF: 8 + 2 here and 11 + 2 for the next line, 23 in all for bytes_in.
  EXPECT_EQ(tcp_read_line(conn, line, sizeof line), 10);
  EXPECT_STREQ(line, "USER bob\r\n");
  EXPECT_EQ(tcp_read_line(conn, line, sizeof line), 13);
  EXPECT_STREQ(line, "PASS secret\r\n");
  EXPECT_EQ(sockets.calls(ord_recv), 1);  // the second line came from the buffer
  EXPECT_EQ(conn->bytes_in, 23);
  EXPECT_EQ(dir.lines("lines.log"), (std::vector<std::string>{">> USER bob<cr><lf>", ">> PASS secret<cr><lf>"}));
}

// 5 bytes and then 8. The first receive holds no line end, so its bytes have to be kept until the
// second one completes the line.
TEST_F(TcpLineInput, LineInTwoReceives) {
  deliver("NEWPA");
  deliver("SS new\r\n");
  char line[496];
  EXPECT_EQ(tcp_read_line(conn, line, sizeof line), 13);
  EXPECT_STREQ(line, "NEWPASS new\r\n");
  EXPECT_EQ(sockets.calls(ord_recv), 2);
}

// A buffer of 496 takes 494 characters. The remaining 106 and the line end are read and dropped;
// if they stayed, the next call would take them for a command. The two receives place the cut
// inside the second one.
TEST_F(TcpLineInput, OverlongLineIsCutAndTheRestDropped) {
  std::string long_line(600, 'x');
  deliver(long_line.substr(0, 300));
  deliver(long_line.substr(300) + "\r\nQUIT\r\n");
  char line[496];
  EXPECT_EQ(tcp_read_line(conn, line, sizeof line), 494);
  // A cut line comes without CR LF, which is how a caller can tell it from a complete one.
  EXPECT_EQ(std::string(line), std::string(494, 'x'));
  EXPECT_EQ(tcp_read_line(conn, line, sizeof line), 6);
  EXPECT_STREQ(line, "QUIT\r\n");
}

TEST_F(TcpLineInput, SizeTwoStoresNothingButConsumesTheLine) {
  deliver("USER bob\r\nQUIT\r\n");
  // The question marks show that the closing zero really is written. Size 2 is the edge of the
  // size - 2 rule: no characters, and an answer of 0 although a line was consumed.
  char line[2] = {'?', '?'};
  EXPECT_EQ(tcp_read_line(conn, line, 2), 0);
  EXPECT_STREQ(line, "");
  char next[16];
  EXPECT_EQ(tcp_read_line(conn, next, sizeof next), 6);
  EXPECT_STREQ(next, "QUIT\r\n");
}

TEST_F(TcpLineInput, PeerClosingMidLineGivesNothing) {
  deliver("USER b");
  sockets.push(ord_select, 1);
  sockets.push(ord_recv, 0);
  // Filled beforehand, because the caller must not find an old line, or half of a new one, after
  // an answer of 0.
  char line[64] = "stale";
  EXPECT_EQ(tcp_read_line(conn, line, sizeof line), 0);
  EXPECT_STREQ(line, "");
  // The half line is not mirrored either; transcript lines for input stand for complete lines.
  EXPECT_EQ(dir.lines("lines.log"), std::vector<std::string>{});
}

TEST_F(TcpLineInput, TheWholeLineMustArriveWithinTheTimeLimit) {
  // One byte about every second against a limit of 2 s: each wait is well
  // within the limit, the line as a whole is not.
  tcp_set_timeout(conn, 2000);
  // 15 characters, each after a quiet wait, would take about 15 s. A limit that started anew with
  // each byte would let the whole line through.
  for (char c : std::string("USER trickler\r\n")) {
    sockets.push(ord_select, 0);  // a quiet wait of up to 1 s
    deliver(std::string(1, c));
  }
  char line[496] = "stale";
  EXPECT_EQ(tcp_read_line(conn, line, sizeof line), 0);
  EXPECT_STREQ(line, "");
  std::vector<std::string> lines = dir.lines("lines.log");
  ASSERT_EQ(lines.size(), 1u);
  // Either the receive under way or the loop over the line may notice first that time is up, so
  // both lines are accepted.
  EXPECT_TRUE(lines[0] == "8: NB Socket read timeout" || lines[0] == "26: Line read timeout") << lines[0];
  EXPECT_LT(sockets.calls(ord_recv), 4);
  // The record keeps its own limit.
  EXPECT_EQ(conn->timeout_ms, 2000u);
}

// Three reads share one delivery of 8 bytes. The first takes "abcde"; the second wants 10 but has
// room for 2 and takes "fg"; that leaves "h" for the last.
TEST_F(TcpLineInput, ReadBytesTakesExactlyTheCount) {
  deliver("abcdefgh");
  char bytes[16];
  EXPECT_EQ(tcp_read_bytes(conn, 5, bytes, sizeof bytes), 5);
  EXPECT_STREQ(bytes, "abcde");
  // Cut to size - 1; the rest stays buffered.
  EXPECT_EQ(tcp_read_bytes(conn, 10, bytes, 3), 2);
  EXPECT_STREQ(bytes, "fg");
  // Not all arrive: 0 and an empty buffer.
  sockets.push(ord_select, 1);
  sockets.push(ord_recv, 0);
  // One of the 4 bytes is there, but the peer closes before the rest. The call answers 0 and does
  // not hand over the single byte.
  EXPECT_EQ(tcp_read_bytes(conn, 4, bytes, sizeof bytes), 0);
  EXPECT_STREQ(bytes, "");
  EXPECT_EQ(dir.lines("lines.log"), std::vector<std::string>{});
}

// Text and line end go out in a single send, so the peer does not see half a reply. The mirror
// marks output with "<<" where input has ">>".
TEST_F(TcpLineInput, PrintfSendsTheReplyInOnePieceAndMirrorsIt) {
  sockets.push(ord_select, 1);
  EXPECT_EQ(tcp_printf(conn, "200 %s HalvernW PopPass server ready.\r\n", "mailhost"), 45);
  EXPECT_EQ(sockets.sent(), "200 mailhost HalvernW PopPass server ready.\r\n");
  EXPECT_EQ(sockets.calls(ord_send), 1);
  EXPECT_EQ(conn->bytes_out, 45);
  EXPECT_EQ(dir.lines("lines.log"), std::vector<std::string>{"<< 200 mailhost HalvernW PopPass server ready.<cr><lf>"});
}

// The mirror is written before the send is tried, so the transcript shows the text first and the
// error after it. bytes_out grows only once the send has succeeded.
TEST_F(TcpLineInput, FailedSendIsMirroredAndNotCounted) {
  sockets.push(ord_select, 1);
  sockets.push_failure(ord_send, WSAECONNRESET);
  EXPECT_EQ(tcp_send(conn, "200 Au revoir.\r\n"), -1);
  EXPECT_EQ(conn->bytes_out, 0);
  EXPECT_EQ(dir.lines("lines.log"), (std::vector<std::string>{"<< 200 Au revoir.<cr><lf>",
                                                               "9: Socket write error 10054 (connection aborted by remote host)"}));
}

TEST_F(TcpLineInput, LongFormattedTextIsCutTo8207Characters) {
  std::string big(9000, 'b');
  for (int i = 0; i < 3; ++i) sockets.push(ord_select, 1);
  // The answer is the length after the cut, so a caller who expects 9000 can see that text is
  // missing.
  EXPECT_EQ(tcp_printf(conn, "%s", big.c_str()), 8207);
  EXPECT_EQ(sockets.sent(), big.substr(0, 8207));
}

// ---- The TLS branches, through a cryptlib entry table of the test's own ------

struct fake_session {
  // A status below 0 makes the matching call fail with that number; 0 lets it succeed.
  int pop_status = 0;
  std::string pop_data;
  int push_status = 0;
  int push_take = -1;  // -1: everything
  int flush_status = 0;
  std::string pushed;
  int destroyed = 0;
  int destroy_status = 0;
};
// Global, because the entries are plain functions that take no pointer to a test. SetUp replaces
// it with a new one each time.
fake_session fake;

// Hands out at most length bytes and removes them. With nothing left it still succeeds with a
// count of 0, which is how a session says that no data is ready yet.
int fake_pop(CRYPT_HANDLE, void *data, int length, int *copied) {
  *copied = 0;
  if (fake.pop_status < 0) return fake.pop_status;
  int n = std::min<int>(length, static_cast<int>(fake.pop_data.size()));
  std::memcpy(data, fake.pop_data.data(), static_cast<size_t>(n));
  fake.pop_data.erase(0, static_cast<size_t>(n));
  *copied = n;
  return 0;
}
int fake_push(CRYPT_HANDLE, const void *data, int length, int *copied) {
  *copied = 0;
  if (fake.push_status < 0) return fake.push_status;
  // With push_take 3, six bytes need two pushes, so the writer has to carry on from the count it
  // was given.
  int n = fake.push_take < 0 ? length : std::min(length, fake.push_take);
  fake.pushed.append(static_cast<const char *>(data), static_cast<size_t>(n));
  *copied = n;
  return 0;
}
int fake_flush(CRYPT_HANDLE) { return fake.flush_status; }
// Each attribute answers its own value, so details swapped in the transcript line would show.
int fake_get_attribute(CRYPT_HANDLE, CRYPT_ATTRIBUTE_TYPE attribute, int *value) {
  *value = attribute * 100;  // locus 1100, type 1000, code 1200
  return 0;
}
// A null value asks for the length alone. The text is copied without a closing zero, so the caller
// has to go by the length.
int fake_get_attribute_string(CRYPT_HANDLE, CRYPT_ATTRIBUTE_TYPE attribute, void *value, int *length) {
  static const char message[] = "peer sent a bad record";
  if (attribute != 13) return -1;
  *length = sizeof message - 1;
  if (value) std::memcpy(value, message, sizeof message - 1);
  return 0;
}
int fake_destroy(CRYPT_SESSION) {
  ++fake.destroyed;
  return fake.destroy_status;
}

class TcpTlsBranches : public ::testing::Test {
 protected:
  void SetUp() override {
    // The entry table is shared by the process. The whole of it is saved before any entry is
    // replaced, and TearDown puts it back.
    saved = cryptlib;
    fake = fake_session{};
    cryptlib.cryptPopData = fake_pop;
    cryptlib.cryptPushData = fake_push;
    cryptlib.cryptFlushData = fake_flush;
    cryptlib.cryptGetAttribute = fake_get_attribute;
    cryptlib.cryptGetAttributeString = fake_get_attribute_string;
    cryptlib.cryptDestroySession = fake_destroy;
    ASSERT_TRUE(sockets.acquire());
    conn = create_with_transcript(dir, "tls.log", secure, 0, 1000);
    // Any number but 0 will do: the fakes ignore the handle they are given.
    conn->tls_session = 9;
  }
  void TearDown() override {
    // Before the table is restored, because freeing the record destroys its session and that call
    // has to reach fake_destroy.
    tcp_free(conn);
    cryptlib = saved;
  }
  cryptlib_entry_table saved{};
  ScriptedSockets sockets;
  TranscriptDir dir;
  tcp_conn *conn = nullptr;
};

// The sockets are acquired and ready, so the zero counts below show that the session alone carried
// the data in both directions.
TEST_F(TcpTlsBranches, ReadAndWriteGoThroughTheSession) {
  fake.pop_data = "+OK\r\n";
  char buffer[16] = {};
  EXPECT_EQ(nb_read(conn, buffer, sizeof buffer, 0), 5);
  EXPECT_STREQ(buffer, "+OK\r\n");
  fake.push_take = 3;
  EXPECT_EQ(nb_write(conn, "secret", 6), 6);
  EXPECT_EQ(fake.pushed, "secret");
  // No socket call at all.
  EXPECT_EQ(sockets.calls(ord_select), 0);
  EXPECT_EQ(sockets.calls(ord_recv), 0);
  EXPECT_EQ(sockets.calls(ord_send), 0);
}

TEST_F(TcpTlsBranches, FailuresAreWrittenWithTheSessionDetails) {
  fake.pop_status = -32;
  char buffer[16];
  EXPECT_EQ(nb_read(conn, buffer, sizeof buffer, 0), -1);
  fake.push_status = -41;
  EXPECT_EQ(nb_write(conn, "x", 1), -1);
  fake.push_status = 0;
  fake.flush_status = -25;
  // The push now succeeds and the flush fails. The write still answers -1, because bytes held in
  // the session have not reached the peer.
  EXPECT_EQ(nb_write(conn, "x", 1), -1);
  EXPECT_EQ(dir.lines("tls.log"),
            (std::vector<std::string>{"18: SSL read error -32 (locus 1100, type 1000, code 1200, 'peer sent a bad record')",
                                      "19: SSL write error -41 (locus 1100, type 1000, code 1200, 'peer sent a bad record')",
                                      "24: SSL flush error -25 (locus 1100, type 1000, code 1200, 'peer sent a bad record')"}));
}

TEST_F(TcpTlsBranches, NothingDecryptedUntilTheTimeLimit) {
  char buffer[16];
  EXPECT_EQ(nb_read(conn, buffer, sizeof buffer, 0), 0);
  EXPECT_EQ(dir.lines("tls.log"), std::vector<std::string>{"8: NB Socket read timeout"});
  // The session answers at once; between its answers the read waits for
  // the socket, a cycle's wait at most and never past the time limit.
  std::vector<script_call_record> waits = sockets.records(ord_select);
  // Without any wait the read would spin on a session that answers at once.
  ASSERT_FALSE(waits.empty());
  EXPECT_LE(waits.size(), 3u);
  int total = 0;
  for (const script_call_record &wait : waits) {
    EXPECT_LE(wait.detail, 1000);
    // detail is the wait asked for, not the time spent, so the sum shows that the later waits were
    // cut to what was left of the 1000 ms.
    total += wait.detail;
  }
  EXPECT_LE(total, 1000);
}

TEST_F(TcpTlsBranches, FreeDestroysASessionStillHeld) {
  tcp_free(conn);
  // Keeps TearDown from freeing the record a second time; it passes null instead.
  conn = nullptr;
  EXPECT_EQ(fake.destroyed, 1);
}

}  // namespace
