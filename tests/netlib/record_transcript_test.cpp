// The connection record, the transcript settings and files, and the
// address texts that need no sockets library.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include "netlib_test_support.h"
#include "win32/debug_hooks.h"

using namespace netlib_test;

namespace {

// Transcript settings belong to the process, not to a record, so they are cleared on both sides of
// each test.
class TcpRecord : public ::testing::Test {
 protected:
  void SetUp() override { reset_library_state(); }
  void TearDown() override { reset_library_state(); }
};

TEST_F(TcpRecord, CreateDefaults) {
  tcp_conn *conn = tcp_create(0, 0, 0);
  ASSERT_NE(conn, nullptr);
  // A zero argument chooses the default: 2048 bytes here and 30000 ms for the time limit below.
  EXPECT_EQ(conn->buffer_size, 2048);
  EXPECT_NE(conn->in_buffer, nullptr);
  EXPECT_NE(conn->out_buffer, nullptr);
  EXPECT_NE(conn->in_buffer, conn->out_buffer);
  EXPECT_EQ(conn->timeout_ms, 30000u);
  EXPECT_EQ(conn->transcript_on, 0);
  EXPECT_EQ(conn->sock, 0u);
  EXPECT_EQ(conn->flags, 0u);
  EXPECT_EQ(conn->in_count, 0);
  EXPECT_EQ(conn->out_count, 0);
  EXPECT_EQ(conn->tls_session, 0);
  EXPECT_EQ(conn->poll_callback, nullptr);
  EXPECT_STREQ(conn->transcript_name, "");
  // Writing every byte of both buffers is within their blocks.
  std::memset(conn->in_buffer, 'i', 2048);
  std::memset(conn->out_buffer, 'o', 2048);
  EXPECT_EQ(tcp_free(conn), 1);
}

TEST_F(TcpRecord, CreateStoresGivenValuesAndTheTranscriptDefault) {
  tcp_conn *conn = tcp_create(free_on_close | 0x8000, 100, 1234);
  ASSERT_NE(conn, nullptr);
  EXPECT_EQ(conn->buffer_size, 100);
  EXPECT_EQ(conn->timeout_ms, 1234u);
  EXPECT_EQ(conn->flags, free_on_close | 0x8000);  // unknown bits kept
  EXPECT_EQ(conn->transcript_on, 0);
  tcp_free(conn);

  // The flag alone turns the transcript on, while the configured switch is still off.
  conn = tcp_create(force_transcript, 0, 0);
  EXPECT_EQ(conn->transcript_on, 1);
  tcp_free(conn);

  transcript_configure(nullptr, nullptr, 1);
  conn = tcp_create(0, 0, 0);
  EXPECT_EQ(conn->transcript_on, 1);
  // Switching off later leaves existing records as they are.
  transcript_configure(nullptr, nullptr, 0);
  EXPECT_EQ(conn->transcript_on, 1);
  tcp_free(conn);
}

TEST_F(TcpRecord, SettersAndNullRecords) {
  tcp_conn *conn = tcp_create(0, 0, 5000);
  // The setter answers the limit it replaces. Zero does not mean "no wait"; it brings back the
  // default of 30000.
  EXPECT_EQ(tcp_set_timeout(conn, 0), 5000u);
  EXPECT_EQ(conn->timeout_ms, 30000u);
  EXPECT_EQ(tcp_set_timeout(conn, 700), 30000u);
  // The old handle comes back so that a caller can still close it. 77 and 78 are plain numbers
  // here, with no socket behind them.
  EXPECT_EQ(tcp_attach(conn, 77), 0u);
  EXPECT_EQ(tcp_attach(conn, 78), 77u);
  auto callback = [](uint32_t) -> int32_t { return 0; };
  EXPECT_EQ(tcp_set_callback(conn, callback, 42), 1);
  EXPECT_EQ(conn->poll_data, 42u);
  EXPECT_NE(conn->poll_callback, nullptr);
  tcp_free(conn);

  // Null records are accepted throughout. tcp_flush alone answers -1, since its 0 already means
  // that nothing was waiting.
  EXPECT_EQ(tcp_free(nullptr), 0);
  EXPECT_EQ(tcp_attach(nullptr, 5), 0u);
  EXPECT_EQ(tcp_set_callback(nullptr, nullptr, 0), 0);
  EXPECT_EQ(tcp_set_timeout(nullptr, 5), 0u);
  EXPECT_EQ(tcp_flush(nullptr), -1);
  EXPECT_EQ(tcp_peer_address(nullptr, nullptr), 0u);
}

// The directory is given back without its closing separator unless the stored text has only three
// characters, as in "C:\", where the separator is what makes it the root. Forward slashes are kept
// as they were given.
TEST_F(TcpRecord, TranscriptSettingsGiveTheDirectoryBack) {
  struct row {
    const char *configured;
    const char *given_back;
  };
  const row rows[] = {
      {"C:\\", "C:\\"},
      {"C:\\LOGS", "C:\\LOGS"},
      {"C:\\LOGS\\", "C:\\LOGS"},
      {"C:/logs/", "C:/logs"},
      {"ab", "ab\\"},  // stored as "ab\", only three characters: kept whole
      {"", ""},
  };
  for (const row &r : rows) {
    transcript_configure(r.configured, nullptr, -1);
    char buffer[128];
    transcript_settings(buffer);
    EXPECT_STREQ(buffer, r.given_back) << r.configured;
  }
  // A null text and -1 keep what is set.
  transcript_configure("C:\\KEEP", "TXT", 3);
  // The switch comes back as the 3 that was set, not reduced to 1.
  transcript_configure(nullptr, nullptr, -1);
  char buffer[128];
  EXPECT_EQ(transcript_settings(buffer), 3);
  EXPECT_STREQ(buffer, "C:\\KEEP");
}

TEST_F(TcpRecord, TranscriptDirectoryIsCutTo125Characters) {
  std::string long_directory(200, 'd');
  transcript_configure(long_directory.c_str(), nullptr, -1);
  char buffer[128];
  transcript_settings(buffer);
  EXPECT_EQ(std::string(buffer), std::string(125, 'd'));
}

TEST_F(TcpRecord, TranscriptLineIsStampedAndShowsLineEnds) {
  TranscriptDir dir;
  tcp_conn *conn = create_with_transcript(dir, "one.log");
  // The answer counts the formatted message, "USER a" and CR LF, so 8. Neither the stamp nor the
  // longer "<cr><lf>" spelling in the file is included.
  EXPECT_EQ(tcp_transcript(conn, "USER %s\r\n", "a"), 8);
  // An answer of 0 does not prove that nothing was written: the empty message still gets its
  // stamped line, as the second entry of messages expects.
  EXPECT_EQ(tcp_transcript(conn, "%s", ""), 0);
  EXPECT_EQ(tcp_transcript(conn, "tab\there, percent %%"), 19);
  tcp_free(conn);

  // hh:mm:ss.mmm, a colon and a blank, the message; CR LF on disk.
  std::string raw = dir.raw("one.log");
  const std::string messages[] = {"USER a<cr><lf>", "", "tab\there, percent %"};
  size_t at = 0;
  for (const std::string &message : messages) {
    ASSERT_TRUE(starts_with_time_stamp(raw.substr(at))) << raw;
    std::string expected = message + "\r\n";
    EXPECT_EQ(raw.substr(at + time_stamp_length, expected.size()), expected);
    // The first line takes 14 + 14 + 2 = 30 bytes. Walking by exact lengths makes the last check
    // catch extra bytes between or after the lines.
    at += time_stamp_length + expected.size();
  }
  EXPECT_EQ(at, raw.size()) << raw;
}

TEST_F(TcpRecord, TranscriptStampIsLocalTimeAndTickMilliseconds) {
  TranscriptDir dir;
  tcp_conn *conn = create_with_transcript(dir, "time.log");
  // Hour 14, minute 7 and second 9 differ from each other, and the single digits show the padding
  // with zeros.
  const SYSTEMTIME afternoon{2026, 12, 0, 22, 14, 7, 9, 0};
  win32_debug_set_local_time(&afternoon);
  // The tick count moves on while the line is written, so it is read before and after to bracket
  // the value used.
  DWORD before = GetTickCount();
  tcp_transcript(conn, "x");
  DWORD after = GetTickCount();
  // The clock goes back to normal before the ASSERT below, which could otherwise leave the test
  // with it still set.
  win32_debug_set_local_time(nullptr);
  tcp_free(conn);
  std::string raw = dir.raw("time.log");
  // 14 for the stamp and 3 for "x" with CR LF: exactly one line.
  ASSERT_EQ(raw.size(), time_stamp_length + 3);
  EXPECT_EQ(raw.substr(0, 9), "14:07:09.");
  EXPECT_EQ(raw.substr(12), ": x\r\n");
  // The milliseconds are the tick count's, not the clock's (which is 0 here).
  int milliseconds = std::stoi(raw.substr(9, 3));
  bool seen = false;
  // Ticks are compared modulo 1000 one by one, because the range can pass a full second: 5998 to
  // 6001 gives 998, 999, 0, 1. Ending on inequality also carries the loop over the wrap of the
  // tick count.
  for (DWORD t = before; t != after + 1; ++t) seen = seen || static_cast<int>(t % 1000) == milliseconds;
  EXPECT_TRUE(seen) << milliseconds << " not in " << before % 1000 << ".." << after % 1000;
}

TEST_F(TcpRecord, LongMessagesAreCutTo1099Characters) {
  TranscriptDir dir;
  tcp_conn *conn = create_with_transcript(dir, "long.log");
  std::string message(3000, 'm');
  // The answer is the length after the cut, so it does tell a caller that text was lost.
  EXPECT_EQ(tcp_transcript(conn, "%s", message.c_str()), 1099);
  tcp_free(conn);
  EXPECT_EQ(dir.lines("long.log"), std::vector<std::string>{std::string(1099, 'm')});
}

TEST_F(TcpRecord, GeneratedNamesCountConnectionsThatWrite) {
  TranscriptDir dir;
  // A number is taken at the first write, not at creation. The silent record comes first so that
  // counting at creation would push the others to 0001 and 0002.
  tcp_conn *silent = tcp_create(0, 0, 0);  // never writes: takes no number
  tcp_conn *first = tcp_create(0, 0, 0);
  tcp_conn *second = tcp_create(0, 0, 0);
  EXPECT_GT(tcp_transcript(first, "first"), 0);
  EXPECT_GT(tcp_transcript(second, "second"), 0);
  // The name made by the first write stays with the record, so this line joins the same file.
  EXPECT_GT(tcp_transcript(first, "first again"), 0);
  EXPECT_EQ(std::string(first->transcript_name), windows_path(dir.dir().file("TCP0000.LOG")));
  EXPECT_EQ(dir.lines("TCP0000.LOG"), (std::vector<std::string>{"first", "first again"}));
  EXPECT_EQ(dir.lines("TCP0001.LOG"), std::vector<std::string>{"second"});
  EXPECT_STREQ(silent->transcript_name, "");
  tcp_free(silent);
  tcp_free(first);
  tcp_free(second);

  // The counter runs on; the 32nd name is TCP001F.
  for (int i = 2; i < 31; ++i) {
    // The loop uses numbers 2 to 30; the next record gets 31, which is 1F in hexadecimal.
    tcp_conn *conn = tcp_create(0, 0, 0);
    tcp_transcript(conn, "n");
    tcp_free(conn);
  }
  tcp_conn *thirty_second = tcp_create(0, 0, 0);
  tcp_transcript(thirty_second, "31");
  EXPECT_EQ(dir.lines("TCP001F.LOG"), std::vector<std::string>{"31"});
  tcp_free(thirty_second);
}

TEST_F(TcpRecord, ConcurrentConnectionsNeverShareANumber) {
  TranscriptDir dir;
  constexpr int threads = 8, per_thread = 20;
  std::vector<std::string> names[threads];
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t)
    workers.emplace_back([t, &names] {
      // Each thread appends to its own names[t], so the vectors need no lock. They are read only
      // after all the joins.
      for (int i = 0; i < per_thread; ++i) {
        tcp_conn *conn = tcp_create(0, 0, 0);
        tcp_transcript(conn, "thread %d line %d", t, i);
        names[t].push_back(conn->transcript_name);
        tcp_free(conn);
      }
    });
  for (std::thread &worker : workers) worker.join();
  // The set drops duplicates, so a number given out twice leaves fewer than 8 * 20 = 160 names.
  std::set<std::string> distinct;
  for (const auto &list : names) distinct.insert(list.begin(), list.end());
  EXPECT_EQ(distinct.size(), static_cast<size_t>(threads * per_thread));
  // Numbers 0..159 were handed out, each file holding its one line.
  char last[16];
  // The last number is 159, so the name is TCP009F.LOG.
  std::snprintf(last, sizeof last, "TCP%04X.LOG", threads * per_thread - 1);
  EXPECT_EQ(dir.lines(last).size(), 1u);
}

TEST_F(TcpRecord, NamesThatCannotBeMadeWriteNothing) {
  // No directory and no name: nothing, even with transcript_on set.
  tcp_conn *conn = tcp_create(force_transcript, 0, 0);
  EXPECT_EQ(tcp_transcript(conn, "lost"), 0);
  EXPECT_STREQ(conn->transcript_name, "");

  // A generated name longer than 127 characters is refused, not cut.
  // (121 + "TCP0000." + 11 = 140 characters.)
  std::string deep = "C:\\" + std::string(117, 'x');
  transcript_configure(deep.c_str(), "EXTENSION11", 1);
  // The refused name leaves transcript_name empty, so a later write can still make one, as the
  // next step shows.
  EXPECT_EQ(tcp_transcript(conn, "lost too"), 0);
  EXPECT_STREQ(conn->transcript_name, "");

  // A directory that does not exist costs the line only.
  halvern_test::TempDir dir;
  transcript_configure(windows_path(dir.file("missing")).c_str(), "LOG", 1);
  EXPECT_EQ(tcp_transcript(conn, "no file"), 0);
  // The name is kept although its file could not be opened, and its number is still 0000 after the
  // two attempts that made no name.
  EXPECT_EQ(std::string(conn->transcript_name), windows_path(dir.file("missing")) + "\\TCP0000.LOG");
  tcp_free(conn);
}

TEST_F(TcpRecord, TranscriptOffOrNamedExplicitly) {
  TranscriptDir dir;
  tcp_conn *conn = tcp_create(0, 0, 0);
  // TranscriptDir has set the default to on, so the record starts switched on and has to be turned
  // off here.
  tcp_set_transcript(conn, nullptr, 0);
  EXPECT_EQ(tcp_transcript(conn, "off"), 0);
  EXPECT_STREQ(conn->transcript_name, "");

  // -1 changes the name and leaves the switch alone; below, a null name does the reverse and keeps
  // "mine.txt".
  tcp_set_transcript(conn, windows_path(dir.dir().file("mine.txt")).c_str(), -1);
  EXPECT_EQ(conn->transcript_on, 0);
  EXPECT_EQ(tcp_transcript(conn, "still off"), 0);
  tcp_set_transcript(conn, nullptr, 1);
  EXPECT_EQ(tcp_transcript(conn, "on"), 2);
  tcp_free(conn);
  EXPECT_EQ(dir.lines("mine.txt"), std::vector<std::string>{"on"});
  // A record named by its caller does not make a generated file as well.
  EXPECT_FALSE(std::filesystem::exists(dir.dir().file("TCP0000.LOG")));
}

TEST(TcpDottedAddress, Table) {
  struct row {
    const char *text;
    int32_t dotted;
  };
  // The rows ask for nothing but digits and dots, with at least three dots. "..." and "1.2.3.4.5"
  // therefore pass, so a 1 separates addresses from host names but does not prove the address
  // valid.
  const row rows[] = {
      {"10.1.2.3", 1}, {"...", 1},          {"1.2.3.4.5", 1}, {"255.255.255.255", 1}, {"10.1.2", 0},
      {"", 0},         {"mail.example", 0}, {"10.1.2.3a", 0}, {"10.1.2.3 ", 0},       {"a.1.2.3", 0},
  };
  for (const row &r : rows) EXPECT_EQ(is_dotted_address(r.text), r.dotted) << '"' << r.text << '"';
  EXPECT_EQ(is_dotted_address(nullptr), 0);
}

}  // namespace
