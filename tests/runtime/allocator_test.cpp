// The tracked allocator. Tracking is settled once per process, so every
// case runs in a child process of its own.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "child_process.h"
#include "runtime/ama.h"
#include "runtime/ama_state.h"
#include "support/temp_dir.h"

namespace {

using runtime_test::run_in_child;

constexpr const char *no_variable = nullptr;
constexpr int no_choice = -1;

void set_amaenable(const char *value) {
  if (value)
    setenv("AMAENABLE", value, 1);
  else
    unsetenv("AMAENABLE");
}

// ama_report answers 1 exactly when the allocator is initialised with
// tracking on; the child exits with that answer.
bool tracking_in_child(const char *amaenable, int choice_before_first_use, const std::string &report) {
  const int status = run_in_child([&] {
    set_amaenable(amaenable);
    if (choice_before_first_use != no_choice && ama_set_tracking(choice_before_first_use) != 1) return 50;
    ama_free(ama_malloc(8, 1));
    return ama_report(report.c_str(), "t", nullptr, 0);
  });
  EXPECT_TRUE(status == 0 || status == 1) << "child status " << status;
  return status == 1;
}

struct tracking_case {
  const char *amaenable;
  int choice;
  bool tracking;
};

TEST(AllocatorTracking, DecidedOnceFromAmaenableAndTheEarlyChoice) {
  const std::string long_yes(300, 'y');
  const tracking_case cases[] = {
      {no_variable, no_choice, false},
      {"y", no_choice, true},
      {"Y", no_choice, true},
      {"yes", no_choice, true},
      {"n", no_choice, false},
      {"No", no_choice, false},
      {"1", no_choice, false},
      {"true", no_choice, false},
      {"", no_choice, false},
      // ama_set_tracking before the first use; the variable may override it.
      {no_variable, 1, true},
      {"", 1, true},
      {"1", 1, true},
      {"n", 1, false},
      {"N", 1, false},
      {"Y", 0, true},
      {no_variable, 0, false},
      // A value longer than the 255 characters that are read counts as unset.
      {long_yes.c_str(), no_choice, false},
      {long_yes.c_str(), 1, true},
  };
  halvern_test::TempDir dir;
  for (const tracking_case &c : cases) {
    const std::string report = dir.file("report.txt");
    std::remove(report.c_str());
    SCOPED_TRACE(std::string("AMAENABLE=") + (c.amaenable ? std::string(c.amaenable).substr(0, 8) : "(unset)") +
                 " choice " + std::to_string(c.choice));
    EXPECT_EQ(tracking_in_child(c.amaenable, c.choice, report), c.tracking);
  }
}

TEST(AllocatorTracking, ChoiceAfterFirstUseIsRefusedAndChangesNothing) {
  halvern_test::TempDir dir;
  const std::string report = dir.file("report.txt");
  const int status = run_in_child([&] {
    unsetenv("AMAENABLE");
    void *block = ama_malloc(16, 3);
    if (ama_set_tracking(1) != 0) return 10;
    ama_free(block);  // released as the untracked block it was made as
    return ama_report(report.c_str(), "t", nullptr, 0) == 0 ? 0 : 11;
  });
  EXPECT_EQ(status, 0);
}

TEST(AllocatorReport, WithoutTrackingOrBeforeFirstUseTouchesNoFile) {
  halvern_test::TempDir dir;
  const std::string report = dir.file("report.txt");
  EXPECT_EQ(run_in_child([&] {
              setenv("AMAENABLE", "n", 1);
              ama_free(ama_malloc(1, 1));
              return ama_report(report.c_str(), "t", nullptr, 0);
            }),
            0);
  EXPECT_EQ(run_in_child([&] {
              setenv("AMAENABLE", "y", 1);
              return ama_report(report.c_str(), "t", nullptr, 0);  // nothing allocated yet
            }),
            0);
  EXPECT_FALSE(std::filesystem::exists(report));
}

// Gives id a live count of -1 by releasing a block whose header was
// relabelled from a scratch ID; the scratch ID's count stays one up.
void release_once_more(ama_id id, ama_id scratch) {
  void *block = ama_malloc(4, scratch);
  std::memcpy(static_cast<unsigned char *>(block) - ama_header_size, &id, sizeof id);
  ama_free(block);
}

TEST(AllocatorReport, ListsLiveCountsByteExact) {
  halvern_test::TempDir dir;
  const std::string report = dir.file("leaks.txt");
  const std::string failed_open = dir.file("missing/leaks.txt");
  const int status = run_in_child([&] {
    setenv("AMAENABLE", "y", 1);
    for (int i = 0; i < 3; ++i) ama_malloc(10, 13104);
    ama_free(ama_malloc(10, 13104));
    ama_free(ama_malloc(10, 13105));  // balanced: never listed
    ama_malloc(10, 700);              // in the skip list
    ama_malloc(10, 65535);            // counted, never listed
    ama_malloc(10, 0);
    release_once_more(9, 10);
    const int32_t skip[] = {700, 12, -1};
    if (ama_report(failed_open.c_str(), "x", nullptr, 0) != 0) return 20;
    return ama_report(report.c_str(), "Leak report", skip, 0) == 1 ? 0 : 21;
  });
  ASSERT_EQ(status, 0);
  EXPECT_EQ(halvern_test::read_file(report),
            "Leak report\r\n\r\n"
            "Allocator ID=0 left 1 unfreed instances.\r\n"
            "Allocator ID=9 left 4294967295 unfreed instances.\r\n"
            "Allocator ID=10 left 1 unfreed instances.\r\n"
            "Allocator ID=13104 left 3 unfreed instances.\r\n");
}

TEST(AllocatorReport, ThresholdIsExclusiveAndNullSkipListSkipsNothing) {
  struct threshold_case {
    uint32_t threshold;
    const char *lines;
  };
  const threshold_case cases[] = {
      {0, "Allocator ID=700 left 1 unfreed instances.\r\nAllocator ID=13106 left 2 unfreed instances.\r\n"},
      {1, "Allocator ID=13106 left 2 unfreed instances.\r\n"},
      {2, ""},
  };
  halvern_test::TempDir dir;
  for (const threshold_case &c : cases) {
    SCOPED_TRACE(c.threshold);
    const std::string report = dir.file("report" + std::to_string(c.threshold));
    ASSERT_EQ(run_in_child([&] {
                setenv("AMAENABLE", "Y", 1);
                ama_malloc(1, 700);
                ama_malloc(1, 13106);
                ama_malloc(1, 13106);
                return ama_report(report.c_str(), "T", nullptr, c.threshold) == 1 ? 0 : 1;
              }),
              0);
    EXPECT_EQ(halvern_test::read_file(report), std::string("T\r\n\r\n") + c.lines);
  }
}

// The block rules hold with tracking on and off; with tracking on the
// counts must follow them too.
TEST(AllocatorBlocks, ResizeZeroFillAndCopyRules) {
  halvern_test::TempDir dir;
  for (const char *mode : {"y", "n"}) {
    SCOPED_TRACE(std::string("AMAENABLE=") + mode);
    const std::string report = dir.file(std::string("blocks-") + mode);
    const int status = run_in_child([&]() -> int {
      setenv("AMAENABLE", mode, 1);
      // Resize keeps the contents and the ID (the resize's own ID is unused).
      auto *text = static_cast<char *>(ama_malloc(6, 100));
      std::memcpy(text, "hello", 6);
      text = static_cast<char *>(ama_realloc(text, 4096, 999));
      if (!text || std::strcmp(text, "hello") != 0) return 30;
      if (reinterpret_cast<uintptr_t>(text) % alignof(std::max_align_t) != 0) return 31;
      ama_free(text);
      // A null block is an allocation under the given ID.
      void *fresh = ama_realloc(nullptr, 32, 101);
      if (!fresh) return 32;
      // Zero-filled, also when the heap hands back dirty memory.
      auto *dirty = static_cast<unsigned char *>(ama_malloc(256, 102));
      std::memset(dirty, 0xAB, 256);
      ama_free(dirty);
      auto *zeroed = static_cast<unsigned char *>(ama_calloc(256, 102));
      for (int i = 0; i < 256; ++i)
        if (zeroed[i] != 0) return 33;
      // An empty text copies to one zero byte.
      char *empty = ama_strdup("", 103);
      if (!empty || empty[0] != '\0') return 34;
      char *copy = ama_strdup("POPALIAS.HVN", 104);
      if (!copy || std::strcmp(copy, "POPALIAS.HVN") != 0) return 35;
      ama_free(copy);
      ama_free(nullptr);
      if (std::strcmp(mode, "y") == 0) {
        // Size 0 releases the block and answers null (tracking only: the
        // heap's own rule applies otherwise).
        void *gone = ama_malloc(8, 105);
        if (ama_realloc(gone, 0, 105) != nullptr) return 36;
        return ama_report(report.c_str(), "B", nullptr, 0) == 1 ? 0 : 37;
      }
      return 0;
    });
    ASSERT_EQ(status, 0);
    if (std::strcmp(mode, "y") == 0) {
      EXPECT_EQ(halvern_test::read_file(report),
                "B\r\n\r\n"
                "Allocator ID=101 left 1 unfreed instances.\r\n"
                "Allocator ID=102 left 1 unfreed instances.\r\n"
                "Allocator ID=103 left 1 unfreed instances.\r\n");
    }
  }
}

TEST(AllocatorBlocks, ConcurrentThreadsKeepCountsExact) {
  halvern_test::TempDir dir;
  const std::string report = dir.file("threads.txt");
  const int status = run_in_child([&] {
    setenv("AMAENABLE", "y", 1);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([t] {
        std::vector<void *> held;
        for (int i = 0; i < 2000; ++i) {
          held.push_back(ama_malloc(24, static_cast<ama_id>(200 + t % 2)));
          if (held.size() > 8) {
            ama_free(held.front());
            held.erase(held.begin());
          }
        }
        // Each thread keeps exactly one block.
        while (held.size() > 1) {
          ama_free(held.back());
          held.pop_back();
        }
      });
    for (std::thread &thread : threads) thread.join();
    return ama_report(report.c_str(), "C", nullptr, 0) == 1 ? 0 : 1;
  });
  ASSERT_EQ(status, 0);
  EXPECT_EQ(halvern_test::read_file(report),
            "C\r\n\r\nAllocator ID=200 left 2 unfreed instances.\r\nAllocator ID=201 left 2 unfreed instances.\r\n");
}

// A text of exactly 4 GiB characters, built from one 64 MiB memory file
// mapped 64 times over, so that it costs little memory; null on failure.
// The mapping stays for the rest of the (child) process.
const char *text_of_four_gib() {
  constexpr size_t piece = size_t{64} << 20;
  constexpr size_t length = size_t{1} << 32;
  const long page = sysconf(_SC_PAGESIZE);
  const int fd = memfd_create("four-gib-text", 0);
  if (fd < 0 || ftruncate(fd, static_cast<off_t>(piece)) != 0) return nullptr;
  void *filled = mmap(nullptr, piece, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (filled == MAP_FAILED) return nullptr;
  std::memset(filled, 'x', piece);
  munmap(filled, piece);
  auto *base = static_cast<char *>(mmap(nullptr, length + page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0));
  if (base == MAP_FAILED) return nullptr;
  for (size_t at = 0; at < length; at += piece)
    if (mmap(base + at, piece, PROT_READ, MAP_SHARED | MAP_FIXED, fd, 0) == MAP_FAILED) return nullptr;
  // The terminator: a zero page right behind the last piece.
  if (mmap(base + length, page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) == MAP_FAILED) return nullptr;
  return base;
}

// Sizes are 32-bit under tracking: a text whose copy needs more than that
// is refused, where a wrapped length would allocate one byte and copy 4 GiB
// into it.
TEST(AllocatorBlocks, StrdupRefusesATextTooLongForA32BitSize) {
  const int status = run_in_child([] {
    setenv("AMAENABLE", "y", 1);
    const char *huge = text_of_four_gib();
    if (!huge) return 40;
    if (ama_strdup(huge, 106) != nullptr) return 41;
    char *small = ama_strdup("still works", 107);
    if (!small || std::strcmp(small, "still works") != 0) return 42;
    ama_free(small);
    return 0;
  });
  EXPECT_EQ(status, 0);
}

}  // namespace
