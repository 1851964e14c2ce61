// The module as the host sees it: loaded through LoadLibraryA, driven
// through its exports.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fake_host.h"
#include "loaded_module.h"
#include "support/temp_dir.h"

namespace {

class ModuleExports : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(module.load()) << "LoadLibraryA(" << loaded_module::windows_path_of_module() << ") error "
                               << GetLastError();
    fake_host::host().base_dir_windows = base.windows_file("");
    fake_host::host().base_dir_windows.pop_back();  // no trailing separator
    table = fake_host::make_table();
  }

  halvern_test::TempDir base;
  loaded_module module;
  host_interface_table table;
};

TEST_F(ModuleExports, EveryExportIsFoundByName) {
  for (const char *name : {"_hvmi_init", "_hvmi_startup", "_hvmi_state", "_hvmi_can_process", "_hvmi_shutdown",
                           "_hvmi_create_dialog", "core_proc", "stddlg_proc", "enum_children"})
    EXPECT_NE(GetProcAddress(module.handle, name), nullptr) << name;
}

TEST_F(ModuleExports, InitAnswersOneAndTheShortName) {
  char result[12];
  std::memset(result, 'x', sizeof result);
  EXPECT_EQ(module.init("HALVERNW", &table, result), 1);
  EXPECT_STREQ(result, "HalvernW");
  EXPECT_EQ(module.can_process(), 0);
  EXPECT_EQ(module.shutdown(), 1);
}

struct state_case {
  const char *name;
  bool enabled_before;
  int32_t set;
  int32_t flags;
  uint32_t answer;  // the word from before the change
  bool enabled_after;
};

// No listener runs in these cases, so the word always carries 0x10000.
constexpr state_case state_cases[] = {
    {"query enabled", true, 0, 0x07, 0x10081, true},
    {"query disabled", false, 0, 0x01, 0x10042, false},
    {"invert enabled", true, 1, 0x04, 0x10081, false},
    {"invert disabled", false, 1, 0x100, 0x10042, true},
    {"enable", false, 1, 0x01, 0x10042, true},
    {"enable by 0x80", false, 1, 0x80, 0x10042, true},
    {"disable", true, 1, 0x02, 0x10081, false},
    {"disable by 0x40", true, 1, 0x40, 0x10081, false},
    {"enable then disable", true, 1, 0x03, 0x10081, false},
    {"enable then invert", true, 1, 0x05, 0x10081, false},
    {"disable then invert", false, 1, 0x06, 0x10042, true},
    {"set with no flag", true, 1, 0x00, 0x10081, true},
};

TEST_F(ModuleExports, StateAnswersTheOldWordAndAppliesFlagsInOrder) {
  char result[12];
  module.init("HALVERNW", &table, result);
  for (const state_case &c : state_cases) {
    module.state(1, c.enabled_before ? 0x01 : 0x02);
    EXPECT_EQ(module.state(c.set, c.flags), c.answer) << c.name;
    EXPECT_EQ(module.state(0, 0), c.enabled_after ? 0x10081u : 0x10042u) << c.name;
  }
}

}  // namespace
