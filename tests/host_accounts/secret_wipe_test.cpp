// Secrets wiped: a string cleared in the whole of its storage, and a
// forked child's memory cleared of every copy of a secret while memory it
// shares with its parent, and secrets too short to search for, stay.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/accounts/secret_wipe.h"
#include "host_accounts/account_fixture.h"

namespace {

TEST(SecretWipe, AStringIsClearedInItsWholeStorageNotOnlyItsLength) {
  std::string secret(200, 'p');
  secret.resize(12);  // the rest of the bytes stay in the storage
  const char *storage = secret.data();
  const size_t capacity = secret.capacity();
  secret_wipe(secret);
  EXPECT_TRUE(secret.empty());
  ASSERT_EQ(secret.data(), storage) << "the storage is the same, now cleared";
  for (size_t i = 0; i < capacity; ++i) ASSERT_EQ(storage[i], '\0') << i;
}

// The count of copies of text in [at, at + size).
int copies(const char *at, size_t size, const std::string &text) {
  int count = 0;
  for (const void *hit = memmem(at, size, text.data(), text.size()); hit;) {
    ++count;
    const char *after = static_cast<const char *>(hit) + text.size();
    hit = memmem(after, size - static_cast<size_t>(after - at), text.data(), text.size());
  }
  return count;
}

TEST(SecretWipe, AChildsMemoryIsClearedOfEveryCopyButWhatItShares) {
  const std::string secret = "Scrub-Me-4417";
  const std::string short_secret = "ab12";  // too short to search for
  const std::string cleared(secret.size(), '\0');  // a copy cleared before
  const int status = halvern_test::run_in_child([&]() -> int {
    // Copies on the heap (big and small blocks), on the stack and in a
    // private mapping; one in memory shared with the parent.
    auto big = std::make_unique<std::string>(std::string(100000, 'x') + secret + "y" + secret);
    auto small = std::make_unique<std::string>(secret);
    char on_stack[64];
    std::memcpy(on_stack, secret.data(), secret.size());
    char *mapped = static_cast<char *>(mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    char *shared = static_cast<char *>(mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    if (mapped == MAP_FAILED || shared == MAP_FAILED) return 10;
    std::memcpy(mapped, secret.data(), secret.size());
    std::memcpy(shared, secret.data(), secret.size());
    std::memcpy(shared + 100, short_secret.data(), short_secret.size());
    const std::string short_copy = short_secret + "-kept";
    const int cleared_count = secret_scrub_memory({secret, short_secret, cleared});
    // The child's own copies of the secret are cleared too: checked with a
    // new one, made from the program's read-only text.
    const std::string text = "Scrub-Me-4417";
    EXPECT_GE(cleared_count, 5) << "the copies planted (the secret's own storage among more)";
    EXPECT_EQ(copies(big->data(), big->size(), text), 0);
    EXPECT_EQ(big->substr(0, 3), "xxx") << "bytes beside a copy stay";
    EXPECT_EQ(big->at(100000 + text.size()), 'y');
    EXPECT_EQ(copies(small->data(), small->size(), text), 0);
    EXPECT_EQ(copies(on_stack, text.size(), text), 0);
    EXPECT_EQ(copies(mapped, 4096, text), 0);
    EXPECT_EQ(copies(shared, 4096, text), 1) << "shared memory is the parent's too";
    EXPECT_EQ(short_copy, "ab12-kept");
    return testing::Test::HasFailure() ? 1 : 0;
  });
  EXPECT_EQ(status, 0);
}

}  // namespace
