// The diagnostic log writer: the line format on a fixed local time, the
// thread value, line ends, failures, and lines of threads that log at once.
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fake_host_table.h"
#include "runtime/diag_log.h"
#include "support/temp_dir.h"
#include "win32/debug_hooks.h"

namespace {

using textfile_test::FakeHost;

// Each test logs through host_, whose path leads into a fresh temporary directory, under a fixed
// clock, so whole lines compare exactly.
class DiagLog : public ::testing::Test {
 protected:
  void SetUp() override {
    // The third field is the weekday, left 0 because log lines show none; 5 is the day, giving
    // 20040105 090507.
    const SYSTEMTIME fixed = {2004, 1, 0, 5, 9, 5, 7, 0};
    win32_debug_set_local_time(&fixed);
    host_.log_path = dir_.windows_file("diag.log");
  }
  void TearDown() override { win32_debug_set_local_time(nullptr); }
  std::string log_text() const { return halvern_test::read_file(dir_.file("diag.log")); }

  halvern_test::TempDir dir_;
  FakeHost host_;
};

TEST_F(DiagLog, LineFormatThreadValueAndLineEnds) {
  char own_thread[16];
  std::snprintf(own_thread, sizeof own_thread, "%x", static_cast<unsigned>(GetCurrentThreadId()));
  struct line_case {
    int32_t thread_value;
    char kind;
    const char *message;
    std::string line;
  };
  // Thread values print as unsigned hex, so -2 becomes fffffffe; -1 stands for the calling
  // thread's own ID, while 0 stays 0.
  const line_case cases[] = {
      {0, 'I', "ready", "I 20040105 090507 0 ready\r\n"},
      {0x1A2B, 'E', "code %d", "E 20040105 090507 1a2b code %d\r\n"},
      {-2, 'W', "x", "W 20040105 090507 fffffffe x\r\n"},
      {-1, 'D', "mine", std::string("D 20040105 090507 ") + own_thread + " mine\r\n"},
      // Trailing line ends go; one line end is written. Inner ones stay.
      {7, 'I', "done\r\n\r\n", "I 20040105 090507 7 done\r\n"},
      {7, 'I', "a\nb\n", "I 20040105 090507 7 a\r\nb\r\n"},
      {7, 'I', "", "I 20040105 090507 7 \r\n"},
  };
  // Text already in the file must survive, which shows that lines are appended.
  std::string expected = "earlier content\r\n";
  ASSERT_TRUE(halvern_test::write_file(dir_.file("diag.log"), expected));
  for (const line_case &c : cases) {
    // Passing the message through "%s" keeps the "%d" in "code %d" literal.
    EXPECT_EQ(diag_log(42, c.thread_value, c.kind, "%s", c.message), 1);
    expected += c.line;
  }
  // The format's own directives are applied.
  EXPECT_EQ(diag_log(42, 0, 'F', "%s=%03d", "n", 5), 1);
  expected += "F 20040105 090507 0 n=005\r\n";
  EXPECT_EQ(log_text(), expected);
  // The host is asked for the path once per line: seven cases and the extra call make eight
  // entries of 42.
  EXPECT_EQ(host_.log_ids, std::vector<int32_t>(std::size(cases) + 1, 42));
}

TEST_F(DiagLog, IdentifierZeroAndUnopenablePathWriteNothing) {
  EXPECT_EQ(diag_log(0, 0, 'I', "never"), 0);
  EXPECT_TRUE(host_.log_ids.empty());  // the host is not even asked
  host_.log_path = dir_.windows_file("missing\\diag.log");
  EXPECT_EQ(diag_log(1, 0, 'I', "dropped"), 0);
  EXPECT_EQ(host_.log_ids, std::vector<int32_t>{1});
  EXPECT_EQ(log_text(), "");
  // The lock was released: the next line is written.
  host_.log_path = dir_.windows_file("diag.log");
  EXPECT_EQ(diag_log(1, 0, 'I', "kept"), 1);
  EXPECT_EQ(log_text(), "I 20040105 090507 0 kept\r\n");
}

TEST_F(DiagLog, OverLongMessageIsCut) {
  const std::string big(1500, 'm');
  EXPECT_EQ(diag_log(1, 0, 'I', "%s", big.c_str()), 1);
  // The 20-character prefix and 1079 of the 1500 message characters remain, and CR LF still
  // follows the cut.
  EXPECT_EQ(log_text(), "I 20040105 090507 0 " + std::string(1079, 'm') + "\r\n");
}

TEST_F(DiagLog, ThreadsLoggingAtOnceWriteCompleteLines) {
  constexpr int lines_per_thread = 200;
  const std::string payload(300, 'p');
  std::vector<std::thread> threads;
  for (int t = 1; t <= 2; ++t)
    threads.emplace_back([&, t] {
      // The lambda copies t, since the loop changes it while the threads run.
      for (int i = 0; i < lines_per_thread; ++i) diag_log(9, t, 'T', "%d %s", i, payload.c_str());
    });
  for (std::thread &thread : threads) thread.join();

  // Each line: "T 20040105 090507 <thread> <index> <payload>" and CR LF.
  const std::string stamp = "T 20040105 090507 ";
  std::istringstream lines(log_text());
  int seen[3] = {0, 0, 0};
  int next_of[3] = {0, 0, 0};
  std::string line;
  while (std::getline(lines, line)) {
    // Must stop the test on failure: substr below throws if the line is shorter than the stamp.
    ASSERT_EQ(line.compare(0, stamp.size(), stamp), 0) << line.substr(0, 60);
    std::istringstream fields(line.substr(stamp.size()));
    int thread = 0, index = -1;
    std::string rest;
    // The log's thread value is hex, but 1 and 2 read the same in decimal. Reading rest stops
    // before the CR that getline leaves.
    fields >> thread >> index >> rest;
    // Guards the array indexing below; slot 0 stays unused.
    ASSERT_TRUE(thread == 1 || thread == 2) << line.substr(0, 60);
    EXPECT_EQ(rest, payload);
    EXPECT_EQ(line.back(), '\r');
    // Each thread's indexes must run 0, 1, 2 and so on, so a lost or repeated line shows up here.
    EXPECT_EQ(index, next_of[thread]++);  // each thread's lines in order
    ++seen[thread];
  }
  // Lines missing from a thread's end leave no gap in the indexes, so only these totals reveal
  // them.
  EXPECT_EQ(seen[1], lines_per_thread);
  EXPECT_EQ(seen[2], lines_per_thread);
}

}  // namespace
