// The module as the host sees it: loaded through LoadLibraryA, driven
// through its exports.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fake_host.h"
#include "loaded_module.h"
#include "support/temp_dir.h"

namespace {

// Every test here starts with the module loaded and the host table filled, but with init not yet
// called. The fake host is one object for the whole process, so SetUp points it at this test's own
// temporary directory each time.
class ModuleExports : public ::testing::Test {
 protected:
  void SetUp() override {
    // A failed ASSERT in SetUp makes gtest skip the test body, so no test calls through unbound
    // entry points.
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
  // The names are looked up exactly as spelled, leading underscore included. EXPECT rather than
  // ASSERT lets one run report each missing name.
  for (const char *name : {"_hvmi_init", "_hvmi_startup", "_hvmi_state", "_hvmi_can_process", "_hvmi_shutdown",
                           "_hvmi_create_dialog", "core_proc", "stddlg_proc", "enum_children", "keyset_set_password",
                           "poppass_report_outage", "poppass_client_address", "login_throttle_use_store",
                           "hvmi_listening"})
    EXPECT_NE(GetProcAddress(module.handle, name), nullptr) << name;
}

TEST_F(ModuleExports, InitAnswersOneAndTheShortName) {
  char result[12];
  // Filling the buffer with 'x' proves that init writes the terminator itself: "HalvernW" takes 9
  // of the 12 bytes, and without its zero the comparison would run on into the x's.
  std::memset(result, 'x', sizeof result);
  EXPECT_EQ(module.init("HALVERNW", &table, result), 1);
  EXPECT_STREQ(result, "HalvernW");
  EXPECT_EQ(module.can_process(), 0);
  EXPECT_EQ(module.shutdown(), 1);
}

// One call of state: with set 0 the flags are ignored, otherwise they are applied as enable (0x01
// or 0x80), then disable (0x02 or 0x40), then invert (0x04 or 0x100). The order shows in 0x06 on a
// disabled module: disable keeps it off and invert turns it on, whereas inverting first would
// leave it off.
struct state_case {
  const char *name;
  bool enabled_before;
  int32_t set;
  int32_t flags;
  uint32_t answer;  // the word from before the change
  bool enabled_after;
};

// No listener runs in these cases: the word always carries 0x10000 (no
// session) and nothing else beside 0x81 or 0x42.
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
    // The module keeps its setting from one row to the next, so each row first forces its own
    // starting state.
    module.state(1, c.enabled_before ? 0x01 : 0x02);
    EXPECT_EQ(module.state(c.set, c.flags), c.answer) << c.name;
    // A query changes nothing, so it can read back what the call before it left behind.
    EXPECT_EQ(module.state(0, 0), c.enabled_after ? 0x10081u : 0x10042u) << c.name;
  }
}

TEST_F(ModuleExports, ResourcesAndThePanelClass) {
  struct {
    UINT id;
    const char *text;
  } const strings[] = {
      {1, "Halvern PopPass Server"},
      {2, "HalvernW"},
      {100, "HalvernW PopPass Server"},
      {201, "%s is not known at this site.\r\n"},
      {1000, "HalvernW: User %s, password failure"},
      {1001, "HalvernW: User %s, password changed OK"},
  };
  for (const auto &entry : strings) {
    char text[256] = "";
    // LoadStringA returns the length without the terminator, and 0 for an id it cannot find, so a
    // missing string fails here too. Strings holding %s come back unformatted.
    EXPECT_EQ(LoadStringA(module.handle, entry.id, text, sizeof text), static_cast<int>(std::strlen(entry.text)));
    EXPECT_STREQ(text, entry.text);
  }

  HRSRC found = FindResourceA(module.handle, MAKEINTRESOURCEA(1), RT_VERSION);
  ASSERT_NE(found, nullptr);
  auto *version = static_cast<const win32_version_info *>(LockResource(LoadResource(module.handle, found)));
  ASSERT_NE(version, nullptr);
  EXPECT_STREQ(version->file_description, "Halvern/32 POPPASS Server Module v4.80");
  EXPECT_STREQ(version->file_version, "4.80");
  EXPECT_STREQ(version->original_filename, "HALVERNW.DLL");

  // The template: a child with its own font, not visible until core_proc
  // shows it, of the panel's class.
  found = FindResourceA(module.handle, "HWD", RT_DIALOG);
  ASSERT_NE(found, nullptr);
  auto *hwd = static_cast<const win32_dialog_template *>(LockResource(LoadResource(module.handle, found)));
  ASSERT_NE(hwd, nullptr);
  EXPECT_EQ(hwd->style, static_cast<DWORD>(WS_CHILD | DS_SETFONT));
  EXPECT_STREQ(hwd->class_name, "hdlg_hdw");
  EXPECT_STREQ(hwd->font_face, "MS Sans Serif");
  EXPECT_EQ(hwd->point_size, 8);
  EXPECT_EQ(hwd->cx, 224);
  EXPECT_EQ(hwd->cy, 28);

  WNDCLASSA wc = {};
  // Nothing but the load has happened so far, so the class must be registered by loading the
  // module, not by init.
  ASSERT_TRUE(GetClassInfoA(module.handle, "hdlg_hdw", &wc));
  EXPECT_EQ(wc.style, static_cast<UINT>(CS_HREDRAW));
  EXPECT_EQ(wc.cbClsExtra, 0);
  EXPECT_EQ(wc.cbWndExtra, 30);
  EXPECT_EQ(wc.hInstance, module.handle);
  EXPECT_EQ(wc.hIcon, nullptr);
  EXPECT_EQ(wc.hCursor, LoadCursorA(nullptr, IDC_ARROW));
  // Win32 takes a system colour plus one in place of a brush handle; the one keeps colour 0 from
  // looking like a null brush.
  EXPECT_EQ(wc.hbrBackground, reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1)));
  EXPECT_EQ(reinterpret_cast<void *>(wc.lpfnWndProc), reinterpret_cast<void *>(GetProcAddress(module.handle, "core_proc")));
}

struct panel_control {
  int id;  // -1: none
  const char *text;
  DWORD kind;  // the static control's style bits
  LONG x, y, cx, cy;  // dialog units
};

// The rows stand in the order in which EnumChildWindows reports the children, because the test
// pairs them by index.
constexpr panel_control panel_controls[] = {
    {-1, "Total conns:", SS_RIGHT, 4, 4, 41, 9},   {-1, "Total errors", SS_RIGHT, 8, 13, 37, 8},
    {101, "0", SS_RIGHT, 50, 4, 20, 8},            {102, "0", SS_RIGHT, 49, 13, 21, 8},
    {-1, "Last user:", SS_RIGHT, 85, 4, 31, 8},    {-1, "From:", SS_RIGHT, 86, 13, 17, 8},
    {103, "-", SS_LEFT, 120, 4, 97, 8},            {104, "-", SS_LEFT, 120, 13, 97, 8},
    {105, "Frame1", SS_ETCHEDFRAME, 1, 1, 78, 24}, {106, "Frame2", SS_ETCHEDFRAME, 81, 1, 140, 24},
};

// The list travels as an LPARAM and must outlive the enumeration. Returning FALSE would stop it
// after the first child.
BOOL CALLBACK collect_child(HWND child, LPARAM list) {
  reinterpret_cast<std::vector<HWND> *>(list)->push_back(child);
  return TRUE;
}

TEST_F(ModuleExports, PanelHasTheTemplatesTenControls) {
  char result[12];
  module.init("HALVERNW", &table, result);
  WNDCLASSA wc = {};
  wc.lpfnWndProc = DefWindowProcA;
  wc.lpszClassName = "PanelTestFrame";
  RegisterClassA(&wc);
  HWND frame = CreateWindowExA(0, "PanelTestFrame", "", WS_OVERLAPPEDWINDOW, 0, 0, 500, 100, nullptr, nullptr,
                               nullptr, nullptr);
  HWND panel = module.create_dialog(frame);
  ASSERT_NE(panel, nullptr);
  char text[128];
  GetClassNameA(panel, text, sizeof text);
  EXPECT_STREQ(text, "hdlg_hdw");
  EXPECT_EQ(GetParent(panel), frame);
  DWORD panel_style = static_cast<DWORD>(GetWindowLongA(panel, GWL_STYLE));
  EXPECT_TRUE(panel_style & WS_CHILD);
  EXPECT_TRUE(panel_style & WS_VISIBLE) << "core_proc shows the panel when it is created";

  std::vector<HWND> children;
  EnumChildWindows(panel, collect_child, reinterpret_cast<LPARAM>(&children));
  // This has to be an ASSERT: with more children than rows, the loop would read past the end of
  // panel_controls.
  ASSERT_EQ(children.size(), std::size(panel_controls));
  for (size_t i = 0; i < children.size(); ++i) {
    const panel_control &c = panel_controls[i];
    SCOPED_TRACE(c.text);
    HWND child = children[i];
    // Only the low 16 bits count, so an id of -1 matches whether it is kept as 0xFFFF or as a full
    // -1.
    EXPECT_EQ(GetDlgCtrlID(child) & 0xFFFF, c.id & 0xFFFF);
    GetClassNameA(child, text, sizeof text);
    EXPECT_STRCASEEQ(text, "STATIC");
    GetWindowTextA(child, text, sizeof text);
    EXPECT_STREQ(text, c.text);
    DWORD style = static_cast<DWORD>(GetWindowLongA(child, GWL_STYLE));
    // The low five bits of a static control's style hold its type, a single value rather than
    // separate flags.
    EXPECT_EQ(style & 0x1F, c.kind);
    EXPECT_TRUE(style & WS_VISIBLE);
    EXPECT_TRUE(style & WS_CHILD);
    EXPECT_EQ((style & WS_GROUP) != 0, c.kind != SS_ETCHEDFRAME);

    // Position and size are converted each on its own, as dialogs do.
    RECT units = {c.x, c.y, c.cx, c.cy};
    MapDialogRect(panel, &units);
    // The right edge is the sum of two rounded numbers, not the rounded sum. For "Last user:" (x
    // 85, width 31), at a base width of 6 with halves rounded up, 128 + 47 gives 175, while
    // converting 116 at once gives 174.
    RECT expected = {units.left, units.top, units.left + units.right, units.top + units.bottom};
    RECT actual;
    GetWindowRect(child, &actual);
    POINT top_left = {actual.left, actual.top}, bottom_right = {actual.right, actual.bottom};
    // GetWindowRect answers in screen coordinates, while the template's positions are relative to
    // the panel's client area.
    ScreenToClient(panel, &top_left);
    ScreenToClient(panel, &bottom_right);
    EXPECT_EQ(top_left.x, expected.left);
    EXPECT_EQ(top_left.y, expected.top);
    EXPECT_EQ(bottom_right.x, expected.right);
    EXPECT_EQ(bottom_right.y, expected.bottom);
  }
  // The panel's own size: 224 x 28 dialog units.
  RECT size = {0, 0, 224, 28}, client;
  MapDialogRect(panel, &size);
  GetClientRect(panel, &client);
  EXPECT_EQ(client.right, size.right);
  EXPECT_EQ(client.bottom, size.bottom);
}

// Each test runs in a process of its own, so the refusal reaches no other
// test; the module is loaded here for the first time in this process.
TEST(ModuleAttach, RefusedPanelClassFailsTheLoadWithAMessageBox) {
  // Loading a module that is already attached only raises its reference count, so the class
  // registration under test would not run again.
  if (GetModuleHandleA("HALVERNW.DLL"))
    GTEST_SKIP() << "the module is already attached in this process (run each test alone, as CTest does)";
  // With null buffers only the running count of message boxes is fetched; comparing with it later
  // shows that exactly one more box appeared.
  int boxes = win32_last_message_box(nullptr, 0, nullptr, 0);
  win32_debug_refuse_class("hdlg_hdw");
  // A marker value, so that the error read below must have been set by the failed load and not
  // left from earlier.
  SetLastError(0xdeadbeef);
  HMODULE handle = LoadLibraryA(loaded_module::windows_path_of_module().c_str());
  // Read before the refusal is lifted, since any further call may overwrite the thread's last
  // error.
  DWORD error = GetLastError();
  win32_debug_refuse_class(nullptr);
  EXPECT_EQ(handle, nullptr);
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_DLL_INIT_FAILED));
  char caption[64], text[128];
  EXPECT_EQ(win32_last_message_box(caption, sizeof caption, text, sizeof text), boxes + 1);
  EXPECT_STREQ(caption, "HalvernW");
  EXPECT_STREQ(text, "register_dialog failed");

  // Once the class may be registered again, the module loads.
  loaded_module module;
  // The failed attach must leave nothing behind that blocks a second attempt in the same process.
  EXPECT_TRUE(module.load());
}

}  // namespace
