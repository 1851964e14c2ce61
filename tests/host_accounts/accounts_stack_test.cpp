// The module calls the account entries from session threads whose stacks
// are 32 KiB; every entry must fit in that (hashing buffers live on the
// heap).
#include <gtest/gtest.h>

#include <pthread.h>

#include "host/accounts/accounts.h"
#include "support/temp_dir.h"

namespace {

#ifdef HALVERN_SANITIZE
constexpr size_t session_stack = 4 * 32768;  // the sanitizers' frames are larger
#else
constexpr size_t session_stack = 32768;
#endif

struct work {
  std::string base;
  int results[5] = {-9, -9, -9, -9, -9};
};

void *use_every_entry(void *arg) {
  auto *w = static_cast<work *>(arg);
  char user_name[256] = "alice";
  char account[256];
  w->results[0] = accounts_set(w->base.c_str(), "alice", "old");
  w->results[1] = accounts_lookup(w->base.c_str(), "alice", user_name, account);
  w->results[2] = accounts_check(w->base.c_str(), "alice", "old");
  w->results[3] = accounts_change(w->base.c_str(), "alice", "new-password", "old");
  w->results[4] = accounts_check(w->base.c_str(), "alice", "new-password");
  return nullptr;
}

TEST(AccountsOnSessionThreads, EveryEntryFitsASessionStack) {
  halvern_test::TempDir dir;
  work w;
  w.base = dir.path();
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, session_stack), 0);
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &attributes, use_every_entry, &w), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
  for (const int result : w.results) EXPECT_EQ(result, 1);
}

}  // namespace
