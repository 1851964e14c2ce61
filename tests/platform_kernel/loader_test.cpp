// LoadLibraryA, FreeLibrary, GetProcAddress, GetModuleHandleA and
// GetModuleFileNameA against the three test libraries.
#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tests/platform_kernel/kernel_test_util.h"

namespace {

using ktest::sentinel;
using ktest::testlib;

// Checks the module loader through handles, last-error values and a log kept in an environment
// variable, where attaching adds "A" and detaching adds "D". The fixture empties that log before a
// test but unloads nothing. A library left loaded would therefore spoil later expectations, since
// a repeated load only raises the count and logs no new "A". Last error is set to a sentinel
// before a call, so a success can be seen to leave it alone and a failure to set it.
class Loader : public ::testing::Test {
 protected:
  void SetUp() override { ktest::clear_entry_log(); }
};

// Nothing checks F against the exported function, so the caller must name its exact signature.
template <typename F>
F as(FARPROC proc) {
  return reinterpret_cast<F>(reinterpret_cast<void *>(proc));
}

// Old callers take values up to 32 as load errors, and some look only at the low word. 0x10000
// passes the first test but fails the second, as its low word is 0; 0x10020 passes both.
bool passes_handle_tests(HMODULE module) {
  auto value = reinterpret_cast<uintptr_t>(module);
  return value > 32 && (value & 0xFFFF) > 31;
}

TEST_F(Loader, LoadByPathCallsAttachAndFreeCallsDetach) {
  SetLastError(sentinel);
  HMODULE module = LoadLibraryA(testlib("KTESTOK.DLL").c_str());
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(GetLastError(), sentinel);
  EXPECT_TRUE(passes_handle_tests(module));
  EXPECT_EQ(ktest::entry_log(), "A");
  // The module is found by base name in any case, and a name without an extension matches too,
  // although it was loaded by full path.
  EXPECT_EQ(GetModuleHandleA("ktestok.dll"), module);
  EXPECT_EQ(GetModuleHandleA("KTESTOK"), module);

  char name[MAX_PATH];
  DWORD n = GetModuleFileNameA(module, name, sizeof name);
  // The returned length leaves out the terminator, so exactly n characters make up the path.
  EXPECT_EQ(std::string(name, n), testlib("KTESTOK.DLL"));

  EXPECT_TRUE(FreeLibrary(module));
  EXPECT_EQ(ktest::entry_log(), "AD");
  SetLastError(sentinel);
  EXPECT_EQ(GetModuleHandleA("KTESTOK.DLL"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

TEST_F(Loader, SecondLoadCountsAReference) {
  HMODULE first = LoadLibraryA(testlib("KTESTOK.DLL").c_str());
  HMODULE second = LoadLibraryA(testlib("KTESTOK.DLL").c_str());
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, second);
  // Two loads gave one handle with a count of two. This free drops it to one, so no "D" is logged
  // and exports stay reachable.
  EXPECT_TRUE(FreeLibrary(first));
  EXPECT_EQ(ktest::entry_log(), "A");
  EXPECT_NE(GetProcAddress(first, "add"), nullptr);
  EXPECT_TRUE(FreeLibrary(first));
  EXPECT_EQ(ktest::entry_log(), "AD");

  SetLastError(sentinel);
  // Both references are gone, so a third free must fail rather than take the count below zero.
  EXPECT_FALSE(FreeLibrary(first));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

TEST_F(Loader, HandleOfAnUnloadedLibraryStaysInvalid) {
  HMODULE first = LoadLibraryA(testlib("KTESTOK.DLL").c_str());
  ASSERT_NE(first, nullptr);
  FreeLibrary(first);
  HMODULE again = LoadLibraryA(testlib("KTESTOK.DLL").c_str());
  ASSERT_NE(again, nullptr);
  // The second load must get a new handle value. Were the old one reused, a stale handle would
  // silently reach the new instance.
  EXPECT_NE(again, first);
  SetLastError(sentinel);
  EXPECT_EQ(GetProcAddress(first, "add"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  FreeLibrary(again);
}

TEST_F(Loader, ProcAddressByNameAndOrdinal) {
  HMODULE module = LoadLibraryA(testlib("KTESTOK.DLL").c_str());
  ASSERT_NE(module, nullptr);
  struct lookup {
    LPCSTR name;
    bool found;
  };
  // Names match exactly, including case and decoration: "_twice@4" is found but "twice" is not. A
  // null name is the same value as ordinal 0, so both fail alike.
  const lookup cases[] = {
      {"add", true},          {MAKEINTRESOURCEA(1), true},   {"_twice@4", true},
      {MAKEINTRESOURCEA(2), true}, {"by_name_only", true},   {MAKEINTRESOURCEA(9), true},
      {"ADD", false},         {"twice", false},              {"missing", false},
      {MAKEINTRESOURCEA(3), false}, {MAKEINTRESOURCEA(0), false}, {nullptr, false},
  };
  for (const lookup &c : cases) {
    SetLastError(sentinel);
    FARPROC proc = GetProcAddress(module, c.name);
    // An ordinal is a small number in a pointer's place, so it must be told apart before a
    // std::string is built from it; reading it as text would crash.
    SCOPED_TRACE(IS_INTRESOURCE(c.name) ? "ordinal " + std::to_string(LOWORD(c.name)) : std::string(c.name));
    EXPECT_EQ(proc != nullptr, c.found);
    EXPECT_EQ(GetLastError(), c.found ? sentinel : static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
  }
  auto add = as<int (*)(int, int)>(GetProcAddress(module, MAKEINTRESOURCEA(1)));
  auto twice = as<int (*)(int)>(GetProcAddress(module, "_twice@4"));
  auto only = as<int (*)()>(GetProcAddress(module, MAKEINTRESOURCEA(9)));
  EXPECT_EQ(add(2, 3), 5);
  EXPECT_EQ(twice(21), 42);
  EXPECT_EQ(only(), 23);
  FreeLibrary(module);
}

TEST_F(Loader, FailedLoads) {
  struct failure {
    std::string path;
    DWORD error;
    const char *log;
  };
  // A library that refuses to attach still logs "AD", while a load that fails before the entry
  // point runs logs nothing. An empty name is a parameter error, not a missing module.
  const failure cases[] = {
      {testlib("KTESTNO.DLL"), ERROR_DLL_INIT_FAILED, "AD"},  // attach refused, then told to detach
      {testlib("KTESTBAD.DLL"), ERROR_BAD_EXE_FORMAT, ""},    // no descriptor
      {testlib("MISSING.DLL"), ERROR_MOD_NOT_FOUND, ""},
      {"NOSUCHLIBRARY.DLL", ERROR_MOD_NOT_FOUND, ""},
      {"D:\\KTESTOK.DLL", ERROR_MOD_NOT_FOUND, ""},
      {"", ERROR_INVALID_PARAMETER, ""},
  };
  for (const failure &c : cases) {
    SCOPED_TRACE(c.path);
    // Cleared for each case, or the "AD" of the refused library would show up in the cases after
    // it.
    ktest::clear_entry_log();
    SetLastError(sentinel);
    EXPECT_EQ(LoadLibraryA(c.path.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_EQ(ktest::entry_log(), c.log);
  }
  // A refused attach must not leave the module registered under its name.
  EXPECT_EQ(GetModuleHandleA("KTESTNO.DLL"), nullptr);
}

TEST_F(Loader, PlainNameSearchOrder) {
  // Holds no library, so pointing a search directory here rules that place out and makes the next
  // one answer.
  halvern_test::TempDir empty;
  // Found through the System directory, without extension and in another case.
  SetEnvironmentVariableA("HALVERN_SYSTEM_DIR", ktest::testlib_dir().c_str());
  HMODULE module = LoadLibraryA("ktestok");
  ASSERT_NE(module, nullptr);
  FreeLibrary(module);

  // Found through the Windows directory.
  SetEnvironmentVariableA("HALVERN_SYSTEM_DIR", empty.path().c_str());
  SetEnvironmentVariableA("HALVERN_WINDOWS_DIR", ktest::testlib_dir().c_str());
  module = LoadLibraryA("KTESTOK.DLL");
  ASSERT_NE(module, nullptr);
  FreeLibrary(module);

  // Found through PATH (Linux form), then through the current directory.
  SetEnvironmentVariableA("HALVERN_WINDOWS_DIR", empty.path().c_str());
  // The list is split at colons, and the missing first directory must be passed over, not end the
  // search.
  SetEnvironmentVariableA("PATH", ("/nonexistent:" + ktest::testlib_dir()).c_str());
  module = LoadLibraryA("KTESTOK.DLL");
  ASSERT_NE(module, nullptr);
  FreeLibrary(module);

  SetEnvironmentVariableA("PATH", "/nonexistent");
  SetLastError(sentinel);
  // With the other places ruled out, this fails only if the starting directory has no KTESTOK.DLL.
  // It shows that the load after chdir succeeds because of the current directory.
  EXPECT_EQ(LoadLibraryA("KTESTOK.DLL"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  ASSERT_EQ(chdir(ktest::testlib_dir().c_str()), 0);
  module = LoadLibraryA("KTESTOK.DLL");
  EXPECT_NE(module, nullptr);
  FreeLibrary(module);
}

TEST_F(Loader, MainProgramHandle) {
  HMODULE self = GetModuleHandleA(nullptr);
  ASSERT_NE(self, nullptr);
  EXPECT_TRUE(passes_handle_tests(self));
  EXPECT_EQ(GetModuleHandleA(nullptr), self);
  EXPECT_TRUE(FreeLibrary(self));  // the main program stays
  EXPECT_EQ(GetModuleHandleA(nullptr), self);

  char name[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, name, sizeof name);
  // Guards the three-character prefix read that follows.
  ASSERT_GT(n, 3u);
  EXPECT_EQ(std::string(name, 3), "C:\\");
  // Compares just the tail, 20 characters back from the end, because the build directory in front
  // of it varies.
  EXPECT_EQ(std::string(name + n - std::string("platform_kernel_test").size()), "platform_kernel_test");

  char small[8];
  SetLastError(sentinel);
  // On truncation the result is the full buffer size, 8, not the length needed. The buffer then
  // holds seven characters and a terminator.
  EXPECT_EQ(GetModuleFileNameA(nullptr, small, sizeof small), sizeof small);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(std::string(small), std::string(name, sizeof small - 1));

  // The program's own descriptor (main_descriptor.cpp), not a library's.
  auto own = as<int (*)()>(GetProcAddress(nullptr, "main_program_export"));
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(own(), 99);
  // Ordinal 1 through the real handle and the name through a null module must reach the same
  // descriptor entry.
  EXPECT_EQ(as<int (*)()>(GetProcAddress(self, MAKEINTRESOURCEA(1))), own);
  const win32_string_resource *text = win32_find_string(nullptr, 7);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text->text, "from the main program");
  SetLastError(sentinel);
  EXPECT_EQ(GetProcAddress(nullptr, "add"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
}

// The held reference keeps the count above zero while 8 threads make 200 load and free pairs each,
// 1600 in all. A lost increment could unload the library early and log a "D"; a lost decrement
// would keep the last free from logging one.
TEST_F(Loader, ConcurrentLoadsKeepTheCount) {
  HMODULE held = LoadLibraryA(testlib("KTESTOK.DLL").c_str());
  ASSERT_NE(held, nullptr);
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        HMODULE module = LoadLibraryA(testlib("KTESTOK.DLL").c_str());
        if (module != held) ++wrong;
        if (!GetProcAddress(module, "add")) ++wrong;
        if (!FreeLibrary(module)) ++wrong;
      }
    });
  }
  for (std::thread &t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(ktest::entry_log(), "A");
  EXPECT_TRUE(FreeLibrary(held));
  EXPECT_EQ(ktest::entry_log(), "AD");
}

}  // namespace
