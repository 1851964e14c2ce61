// Dialog templates, version information and strings found through a
// module handle.
#include <cstring>
#include <gtest/gtest.h>

#include "tests/platform_kernel/kernel_test_util.h"

namespace {

using ktest::sentinel;

// Looks up dialogs, version data and strings through the handle of a library that is loaded before
// each test and freed after it. A dialog or version block is reached in steps: find gives a
// resource handle, load and lock turn it into a pointer to a typed structure. Strings come
// straight from one call. TearDown frees whatever the module member holds, so a test that frees
// the library itself must put a live handle back.
class Resources : public ::testing::Test {
 protected:
  void SetUp() override { module = LoadLibraryA(ktest::testlib("KTESTOK.DLL").c_str()); ASSERT_NE(module, nullptr); }
  void TearDown() override { FreeLibrary(module); }
  HMODULE module = nullptr;
};

TEST_F(Resources, DialogByNameOrId) {
  struct lookup {
    LPCSTR name;
    const char *caption;  // null: not found
  };
  // Names match in any case, unlike export names, and "#101" means the same as the number 101.
  const lookup cases[] = {
      {"TESTDLG", "Named"}, {"testdlg", "Named"},  {MAKEINTRESOURCEA(101), "Numbered"},
      {"#101", "Numbered"}, {"OTHER", nullptr},     {MAKEINTRESOURCEA(102), nullptr},
  };
  for (const lookup &c : cases) {
    SCOPED_TRACE(IS_INTRESOURCE(c.name) ? std::to_string(LOWORD(c.name)) : std::string(c.name));
    SetLastError(sentinel);
    HRSRC found = FindResourceA(module, c.name, RT_DIALOG);
    if (!c.caption) {
      EXPECT_EQ(found, nullptr);
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
      continue;
    }
    ASSERT_NE(found, nullptr);
    auto *dialog = static_cast<const win32_dialog_template *>(LockResource(LoadResource(module, found)));
    ASSERT_NE(dialog, nullptr);
    EXPECT_STREQ(dialog->caption, c.caption);
  }
}

TEST_F(Resources, VersionAndUnknownType) {
  HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(1), RT_VERSION);
  ASSERT_NE(found, nullptr);
  auto *version = static_cast<const win32_version_info *>(LockResource(LoadResource(module, found)));
  EXPECT_STREQ(version->original_filename, "KTESTOK.DLL");

  SetLastError(sentinel);
  // Id 1 exists as version data, so it is the unknown type that must decide the error.
  EXPECT_EQ(FindResourceA(module, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(99)), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_TYPE_NOT_FOUND));
}

TEST_F(Resources, StringTable) {
  const win32_string_resource *s = win32_find_string(module, 1000);
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s->text, "User %s");
  SetLastError(sentinel);
  EXPECT_EQ(win32_find_string(module, 2), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
}

TEST_F(Resources, UnknownModule) {
  HMODULE stale = module;
  FreeLibrary(module);
  // Loading again gives TearDown a handle to free and leaves the library present, so the lookups
  // below fail because the handle is stale, not because the library is gone.
  module = LoadLibraryA(ktest::testlib("KTESTOK.DLL").c_str());
  SetLastError(sentinel);
  EXPECT_EQ(FindResourceA(stale, "TESTDLG", RT_DIALOG), nullptr);
  EXPECT_EQ(win32_find_string(stale, 1), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

}  // namespace
