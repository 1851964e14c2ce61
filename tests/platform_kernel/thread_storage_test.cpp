// TlsAlloc, TlsFree, TlsGetValue and TlsSetValue with the Windows rules:
// values are the calling thread's own, a fresh slot is null everywhere, and
// the last error tells a null value from a failure.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "tests/platform_kernel/kernel_test_util.h"

namespace {

using ktest::sentinel;

TEST(ThreadStorage, ValuesAreEachThreadsOwnAndAFreshSlotIsNullEverywhere) {
  const DWORD slot = TlsAlloc();
  ASSERT_NE(slot, TLS_OUT_OF_INDEXES);
  int mine = 0, theirs = 0;
  ASSERT_TRUE(TlsSetValue(slot, &mine));
  std::thread other([&] {
    SetLastError(sentinel);
    EXPECT_EQ(TlsGetValue(slot), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_TRUE(TlsSetValue(slot, &theirs));
    EXPECT_EQ(TlsGetValue(slot), &theirs);
  });
  other.join();
  EXPECT_EQ(TlsGetValue(slot), &mine);
  // A slot given back and handed out again starts null, on this thread too.
  ASSERT_TRUE(TlsFree(slot));
  const DWORD again = TlsAlloc();
  ASSERT_NE(again, TLS_OUT_OF_INDEXES);
  if (again == slot) {
    EXPECT_EQ(TlsGetValue(again), nullptr);
  }
  EXPECT_TRUE(TlsFree(again));
}

TEST(ThreadStorage, SlotsNotTakenFailWithInvalidParameterAndTheyRunOut) {
  const DWORD never = 1000;
  SetLastError(sentinel);
  EXPECT_EQ(TlsGetValue(never), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  SetLastError(sentinel);
  EXPECT_FALSE(TlsSetValue(never, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  SetLastError(sentinel);
  EXPECT_FALSE(TlsFree(never));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

  std::vector<DWORD> taken;
  for (DWORD slot; (slot = TlsAlloc()) != TLS_OUT_OF_INDEXES;) taken.push_back(slot);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));
  EXPECT_FALSE(taken.empty());
  ASSERT_TRUE(TlsFree(taken.back()));
  EXPECT_FALSE(TlsFree(taken.back())) << "a slot given back twice";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  taken.pop_back();
  for (DWORD slot : taken) TlsFree(slot);
}

}  // namespace
