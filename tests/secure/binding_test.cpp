// Finding, loading and unloading cl32.dll and cl32ui.dll.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "secure/cryptlib_binding.h"
#include "support/temp_dir.h"
#include "textfile/file_search.h"

using halvern_test::TempDir;

namespace {

// Points every place locate_file searches (current, Windows and System
// directories, PATH) at an empty directory, or the System directory at
// system_dir; restores them afterwards.
class SearchPlaces {
 public:
  // system_dir replaces only the System directory; the current directory, the Windows directory
  // and PATH still point at the empty one, so a library can be found in just that one place.
  explicit SearchPlaces(const std::string &system_dir = "") {
    // The old values are recorded before the first setenv below, because the destructor can put
    // back only what keep() has seen.
    keep("HALVERN_WINDOWS_DIR");
    keep("HALVERN_SYSTEM_DIR");
    keep("PATH");
    char cwd[4096];
    // getcwd returns null when the path does not fit the buffer or the directory is gone; the
    // destructor then moves to "/".
    old_cwd_ = getcwd(cwd, sizeof cwd) ? cwd : "/";
    setenv("HALVERN_WINDOWS_DIR", empty_.path().c_str(), 1);
    setenv("HALVERN_SYSTEM_DIR", system_dir.empty() ? empty_.path().c_str() : system_dir.c_str(), 1);
    setenv("PATH", empty_.path().c_str(), 1);
    EXPECT_EQ(chdir(empty_.path().c_str()), 0);
  }
  ~SearchPlaces() {
    // The flag in the saved pair tells an unset variable from one set to an empty text, so the
    // former is unset again.
    for (auto &[name, value] : saved_)
      if (value.first)
        setenv(name.c_str(), value.second.c_str(), 1);
      else
        unsetenv(name.c_str());
    // This runs before the members are destroyed, so the process has left the directory when
    // empty_ goes.
    EXPECT_EQ(chdir(old_cwd_.c_str()), 0);
  }

 private:
  void keep(const char *name) {
    const char *value = getenv(name);
    // The text is copied into a string because a later setenv may invalidate the pointer that
    // getenv returned.
    saved_.push_back({name, {value != nullptr, value ? value : ""}});
  }
  TempDir empty_;
  std::string old_cwd_;
  std::vector<std::pair<std::string, std::pair<bool, std::string>>> saved_;
};

// Unloading what was not loaded counts as success, so callers need not check first.
TEST(CryptlibBinding, UnloadWithoutALoadDoesNothing) {
  EXPECT_EQ(cryptlib_unload(), 1);
  EXPECT_EQ(cryptlib_loaded(), 0);
  EXPECT_EQ(cryptui_unload(), 1);
  EXPECT_EQ(cryptui_loaded(), 0);
}

TEST(CryptlibBinding, ALibraryFoundNowhereIsNotLoaded) {
  SearchPlaces nowhere;
  char found[locate_file_buffer_size];
  // Checks the premise: if a copy could still be found, the failed load below would prove nothing.
  ASSERT_EQ(locate_file("cl32.dll", found), nullptr);
  EXPECT_EQ(cryptlib_load(), 0);
  EXPECT_EQ(cryptlib_loaded(), 0);
  EXPECT_EQ(cryptlib.cryptInit, nullptr);
  EXPECT_EQ(cryptui_load(), 0);
  EXPECT_EQ(cryptui_loaded(), 0);
}

TEST(CryptlibBinding, AViewerLibraryLackingAnEntryIsNotKept) {
  SearchPlaces partial(halvern_test::bin_dir() + "/testlibs/cl32ui_partial");
  char found[locate_file_buffer_size];
  ASSERT_NE(locate_file("cl32ui.dll", found), nullptr);
  // The path must name the partial library's directory, or another copy would be under test.
  ASSERT_NE(std::string(found).find("cl32ui_partial"), std::string::npos) << found;
  EXPECT_EQ(cryptui_load(), 0);
  EXPECT_EQ(cryptui_loaded(), 0);
  EXPECT_EQ(cryptlib.cryptUIDisplayCert, nullptr);
  // A refused load must release the module too, not only leave the table entries null.
  EXPECT_EQ(GetModuleHandleA("cl32ui.dll"), nullptr);
}

// There is no cryptui_unload here: the single cryptlib_unload must also drop the viewer library
// and null its entries.
TEST(CryptlibBinding, LoadBindsAndUnloadClearsBothLibraries) {
  ASSERT_EQ(cryptlib_load(), 1);
  EXPECT_EQ(cryptlib_loaded(), 1);
  EXPECT_NE(cryptlib.cryptCreateSession, nullptr);
  ASSERT_EQ(cryptui_load(), 1);
  EXPECT_EQ(cryptui_loaded(), 1);
  EXPECT_NE(cryptlib.cryptUIGenerateKey, nullptr);
  EXPECT_NE(cryptlib.cryptUIDisplayCert, nullptr);
  // The library was started by the load: objects can be made at once.
  CRYPT_CONTEXT key = 0;
  EXPECT_EQ(cryptlib.cryptCreateContext(&key, CRYPT_UNUSED, CRYPT_ALGO_RSA), CRYPT_OK);
  EXPECT_EQ(cryptlib_unload(), 1);
  EXPECT_EQ(cryptlib_loaded(), 0);
  EXPECT_EQ(cryptui_loaded(), 0);
  EXPECT_EQ(cryptlib.cryptCreateSession, nullptr);
  EXPECT_EQ(cryptlib.cryptUIDisplayCert, nullptr);
  EXPECT_EQ(GetModuleHandleA("cl32.dll"), nullptr);
}

}  // namespace
