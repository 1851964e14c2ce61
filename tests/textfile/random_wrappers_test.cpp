// The locked random generator and the thin wrappers.
#include <cstdint>
#include <string>
#include <thread>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/child_process.h"
#include "runtime/ama.h"
#include "support/temp_dir.h"
#include "textfile/file_wrappers.h"
#include "textfile/random.h"
#include "win32.h"

namespace {

// An unseeded generator starts like one seeded with 1: its first values 346, 130, 10982 are the
// ones that follow from state 1. The check runs in a child process because lcg_seed calls
// elsewhere in this process would already have replaced the starting state.
TEST(Random, KnownSequencesBeforeAndAfterSeeding) {
  // The unseeded state exists only once per process.
  EXPECT_EQ(runtime_test::run_in_child([] {
              const int expected[] = {346, 130, 10982};
              for (int value : expected)
                if (lcg_next() != value) return 1;
              return 0;
            }),
            0);
  // From state 0 the first step gives state 1, whose bits 16 to 30 are 0. The next step gives
  // 22695478, and 22695478 >> 16 is 346, so seed 0 runs one draw behind seed 1.
  lcg_seed(0);
  EXPECT_EQ(lcg_next(), 0);
  EXPECT_EQ(lcg_next(), 346);
  EXPECT_EQ(lcg_next(), 130);
  lcg_seed(1);
  EXPECT_EQ(lcg_next(), 346);
  lcg_seed(0xFFFFFFFFu);  // state * 22695477 + 1 wraps modulo 2^32
  // Modulo 2^32 the new state is 4272271820; shifted right by 16 that is 65189, and the 15-bit
  // mask leaves 32421.
  EXPECT_EQ(lcg_next(), static_cast<int>(((0xFFFFFFFFu * 22695477u + 1u) >> 16) & 0x7FFF));
}

TEST(Random, RangeScalesTheNextValue) {
  struct range_case {
    uint32_t n;
    uint32_t seed;
  };
  // 131076 is the largest n whose product with the top value 32767 still fits 32 unsigned bits:
  // 4294967292. With 32768 the drawn value comes back unchanged.
  const range_case cases[] = {{1, 5}, {32768, 5}, {10, 12345}, {131076, 777}, {2, 0}};
  for (const range_case &c : cases) {
    for (int i = 0; i < 200; ++i) {
      lcg_seed(c.seed + i);
      const auto value = static_cast<uint32_t>(lcg_next());
      // Seeding again with the same number makes lcg_range draw the very value that lcg_next just
      // returned, so the scaling can be checked on its own. For n = 10 a draw of 16384 gives 5.
      lcg_seed(c.seed + i);
      const uint32_t ranged = lcg_range(c.n);
      EXPECT_EQ(ranged, static_cast<uint32_t>(uint64_t{value} * c.n / 32768)) << c.n;
      EXPECT_LT(ranged, c.n);
    }
  }
  lcg_seed(42);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(lcg_range(1), 0u);
}

TEST(Random, ThreadsNeverShareAState) {
  // Every draw advances the shared state exactly once, so the draws of all
  // threads together are the first 4000 values of the sequence.
  lcg_seed(99);
  std::vector<std::vector<int>> drawn(4);
  std::vector<std::thread> threads;
  // Each thread appends to a vector of its own, so the generator state is the only thing the
  // threads contend for.
  for (auto &mine : drawn)
    threads.emplace_back([&mine] {
      for (int i = 0; i < 1000; ++i) mine.push_back(lcg_next());
    });
  for (std::thread &t : threads) t.join();
  lcg_seed(99);
  // Multisets, because the interleaving of the threads is not fixed and a 15-bit value may come up
  // more than once. Two threads drawing from one state would leave a surplus copy here.
  std::multiset<int> expected, got;
  for (int i = 0; i < 4000; ++i) expected.insert(lcg_next());
  for (const auto &mine : drawn) got.insert(mine.begin(), mine.end());
  EXPECT_EQ(got, expected);
}

TEST(Wrappers, NullStreamAndHandleMinusOneAnswerMinusOne) {
  EXPECT_EQ(stream_close(nullptr), -1);
  EXPECT_EQ(handle_close(-1), -1);
  EXPECT_EQ(stream_open("C:\\no\\such\\dir\\file.txt", "rt"), nullptr);
  EXPECT_EQ(handle_open("C:\\no\\such\\dir\\file.txt", CRT_O_RDONLY, 0), -1);
}

TEST(Wrappers, StreamsOverPathsAndHandles) {
  halvern_test::TempDir dir;
  const std::string path = dir.windows_file("w.txt");
  FILE *text = stream_open(path.c_str(), "wt");
  ASSERT_NE(text, nullptr);
  std::fputs("one\ntwo\n", text);
  EXPECT_EQ(stream_close(text), 0);
  EXPECT_EQ(halvern_test::read_file(dir.file("w.txt")), "one\r\ntwo\r\n");

  // The mode "wt" stored CR LF on disk; reading through "rt" turns it back into a single LF. Only
  // the stream is closed afterwards, not the handle beneath it.
  const int handle = handle_open_shared(path.c_str(), CRT_O_RDONLY, CRT_SH_DENYNO, 0);
  ASSERT_NE(handle, -1);
  FILE *over_handle = stream_from_handle(handle, "rt");
  ASSERT_NE(over_handle, nullptr);
  char line[16];
  ASSERT_NE(std::fgets(line, sizeof line, over_handle), nullptr);
  EXPECT_STREQ(line, "one\n");
  EXPECT_EQ(stream_close(over_handle), 0);
}

TEST(Wrappers, PlaySoundFileCallsTheSoundFunctionOnlyForExistingFiles) {
  halvern_test::TempDir dir;
  ASSERT_TRUE(halvern_test::write_file(dir.file("ding.wav"), "RIFF"));
  // The sound counter is compared with its value at the start, so sounds counted earlier in the
  // process do not matter.
  const int calls_before = win32_sound_count();
  EXPECT_EQ(play_sound_file(""), -1);
  EXPECT_EQ(play_sound_file(dir.windows_file("missing.wav").c_str()), -1);
  EXPECT_EQ(win32_sound_count(), calls_before);

  const std::string existing = dir.windows_file("ding.wav");
  EXPECT_EQ(play_sound_file(existing.c_str()), 1);
  EXPECT_EQ(win32_sound_count(), calls_before + 1);
  char name[300];
  DWORD flags = 0;
  win32_last_sound(name, sizeof name, &flags);
  EXPECT_EQ(name, existing);
  EXPECT_EQ(flags, 0x20081u);  // file name, application sound, asynchronous
}

TEST(Wrappers, ZeroAllocGivesAZeroedTrackedBlock) {
  halvern_test::TempDir dir;
  const std::string report = dir.file("report.txt");
  // The child keeps the environment variable and the block, left unfreed on purpose so that the
  // report has one instance to list, out of this process. Exit code 1 means a byte was not zero, 2
  // that the report failed.
  EXPECT_EQ(runtime_test::run_in_child([&] {
              setenv("AMAENABLE", "y", 1);
              auto *block = static_cast<unsigned char *>(zero_alloc(1000));
              for (int i = 0; i < 1000; ++i)
                if (block[i] != 0) return 1;
              return ama_report(report.c_str(), "Z", nullptr, 0) == 1 ? 0 : 2;
            }),
            0);
  EXPECT_EQ(halvern_test::read_file(report), "Z\r\n\r\nAllocator ID=13804 left 1 unfreed instances.\r\n");
}

}  // namespace
