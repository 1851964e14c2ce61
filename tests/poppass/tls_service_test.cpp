// The TLS port's server keys: a key stays while anyone holds it, a key
// replaced by a reload goes (and the cl32.dll stand-in lets go of it) when
// its last holder lets go, and sessions taking keys while reloads run see
// a key that is alive.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "poppass/tls_service.h"
#include "secure/cryptlib_binding.h"
#include "secure/keys.h"
#include "support/temp_dir.h"

namespace {

using halvern_test::TempDir;

// Key contexts alive in the stand-in, -1 when it cannot say.
int live_keys() {
  int value = -1;
  if (!cryptlib_loaded() || cryptlib.cryptGetAttribute(CRYPT_UNUSED, CRYPT_OPTION_LIVE_KEYS, &value) != CRYPT_OK)
    return -1;
  return value;
}

// What a session does with the key: a server session takes it, then the
// key goes back; the session, which keeps its own hold, is handed back.
CRYPT_SESSION session_with_key_in_force() {
  key_record *key = tls_server_key_acquire();
  CRYPT_SESSION session = 0;
  if (key && cryptlib.cryptCreateSession(&session, CRYPT_UNUSED, CRYPT_SESSTYPE_TLS_SERVER) == CRYPT_OK &&
      cryptlib.cryptSetAttribute(session, CRYPT_SESSATTR_PRIVATE_KEY, key->private_key) != CRYPT_OK) {
    cryptlib.cryptDestroySession(session);
    session = 0;
  }
  tls_server_key_release(key);
  return session;
}

class TlsServiceKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char *name : {"first.p12", "second.p12"}) {
      paths_.push_back(dir_.windows_file(name));
      ASSERT_EQ(tls_server_key_make(paths_.back().c_str(), "localhost"), 1);
    }
    ASSERT_EQ(tls_server_key_use(paths_[0].c_str()), 1);
    keys_at_start_ = live_keys();
    ASSERT_GE(keys_at_start_, 1);
    ASSERT_EQ(tls_server_key_count(), 1u);
  }
  TempDir dir_;
  std::vector<std::string> paths_;
  int keys_at_start_ = 0;
};

TEST_F(TlsServiceKeys, AReplacedKeyGoesWhenItsLastHolderLetsGo) {
  key_record *first = tls_server_key_acquire();
  key_record *again = tls_server_key_acquire();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(again, first);

  ASSERT_EQ(tls_server_key_use(paths_[1].c_str()), 1);
  key_record *second = tls_server_key_acquire();
  EXPECT_NE(second, first);
  EXPECT_EQ(tls_server_key_count(), 2u);
  EXPECT_EQ(live_keys(), keys_at_start_ + 1);

  tls_server_key_release(first);
  EXPECT_EQ(tls_server_key_count(), 2u);  // one holder left
  tls_server_key_release(again);
  EXPECT_EQ(tls_server_key_count(), 1u);
  EXPECT_EQ(live_keys(), keys_at_start_);

  // The key in force stays while held and after; one nobody holds goes at
  // once when replaced.
  tls_server_key_release(second);
  EXPECT_EQ(tls_server_key_count(), 1u);
  ASSERT_EQ(tls_server_key_use(paths_[0].c_str()), 1);
  EXPECT_EQ(tls_server_key_count(), 1u);
  EXPECT_EQ(live_keys(), keys_at_start_);

  // A keyset that gives no key changes nothing.
  EXPECT_EQ(tls_server_key_use(dir_.windows_file("missing.p12").c_str()), 0);
  EXPECT_EQ(tls_server_key_count(), 1u);
  EXPECT_EQ(live_keys(), keys_at_start_);
  tls_server_key_release(nullptr);
}

TEST_F(TlsServiceKeys, ASessionKeepsItsKeyInTheLibraryUntilItEnds) {
  CRYPT_SESSION session = session_with_key_in_force();
  ASSERT_NE(session, 0);
  ASSERT_EQ(tls_server_key_use(paths_[1].c_str()), 1);
  // The service's record is gone; the session's hold on the key is not.
  EXPECT_EQ(tls_server_key_count(), 1u);
  EXPECT_EQ(live_keys(), keys_at_start_ + 1);
  cryptlib.cryptDestroySession(session);
  EXPECT_EQ(live_keys(), keys_at_start_);
}

TEST_F(TlsServiceKeys, SessionsTakingKeysWhileReloadsRunAlwaysGetALiveKey) {
  constexpr int takers = 8;
  constexpr int reloads = 6;
  std::atomic<bool> reloading{true};
  std::atomic<int> refused{0};
  std::atomic<int> taken{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < takers; ++t)
    threads.emplace_back([&] {
      // Bounded: at most 100,000 sessions, and none once the reloads end.
      for (int n = 0; n < 100000 && reloading.load(); ++n) {
        CRYPT_SESSION session = session_with_key_in_force();
        if (!session) {
          refused.fetch_add(1);
          continue;
        }
        taken.fetch_add(1);
        cryptlib.cryptDestroySession(session);
      }
    });
  int loaded = 0;
  for (int r = 0; r < reloads; ++r) loaded += tls_server_key_use(paths_[r % 2 == 0 ? 1 : 0].c_str());
  reloading.store(false);
  for (std::thread &thread : threads) thread.join();
  EXPECT_EQ(loaded, reloads);
  EXPECT_EQ(refused.load(), 0);
  EXPECT_GT(taken.load(), 0);
  EXPECT_EQ(tls_server_key_count(), 1u);
  EXPECT_EQ(live_keys(), keys_at_start_);
}

}  // namespace
