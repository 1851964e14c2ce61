// Window classes, windows, dialogs from templates, texts and the tree.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform_user/test_resources.h"
#include "win32.h"

namespace {

HINSTANCE self() { return GetModuleHandleA(nullptr); }

// Messages the "test_panel" class procedure saw, in order.
std::vector<UINT> panel_messages;

// Records the message before handling it, so the list keeps the order of arrival even when
// handling one message sends others. The rest is left to DefDlgProcA, which makes this class
// usable for dialogs.
LRESULT CALLBACK panel_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  panel_messages.push_back(message);
  // The template has no WS_VISIBLE, so the panel becomes visible only through this call.
  if (message == WM_CREATE) ShowWindow(window, SW_SHOW);
  return DefDlgProcA(window, message, wparam, lparam);
}

// The instance is a parameter so that a test can register the same name for another instance
// without clashing with the fixture's class.
WNDCLASSA panel_class(HINSTANCE instance) {
  WNDCLASSA wc = {};
  wc.style = CS_HREDRAW;
  wc.lpfnWndProc = panel_proc;
  // DefDlgProcA keeps its dialog data in these extra bytes, so a class that uses it must reserve
  // them.
  wc.cbWndExtra = DLGWINDOWEXTRA;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  // A system colour is passed as its index plus one, which keeps colour 0 apart from a null brush.
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
  wc.lpszClassName = "test_panel";
  return wc;
}

class PanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WNDCLASSA wc = panel_class(self());
    ASSERT_NE(RegisterClassA(&wc), 0);
    // The position 100, 50 matters: the panel sits at the frame's origin, and its screen rectangle
    // is checked against these numbers.
    frame = CreateWindowExA(0, "#32770", "frame", WS_POPUP | WS_VISIBLE, 100, 50, 400, 100, nullptr, nullptr,
                            nullptr, nullptr);
    ASSERT_NE(frame, nullptr);
    panel_messages.clear();
  }
  void TearDown() override {
    // The frame goes first and takes any panel inside it along. A class that still has windows
    // cannot be unregistered, so the check below also fails if a panel was left behind.
    DestroyWindow(frame);
    EXPECT_TRUE(UnregisterClassA("test_panel", self()));
  }
  HWND frame = nullptr;
};

TEST(WindowClass, RegistrationIsPerInstanceAndKeepsItsFields) {
  // Serves only as a key that differs from self(); no module stands behind it.
  HINSTANCE other = reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(0x7777));
  WNDCLASSA wc = panel_class(other);
  wc.cbClsExtra = 4;
  WORD atom = RegisterClassA(&wc);
  ASSERT_NE(atom, 0);
  SetLastError(0);
  EXPECT_EQ(RegisterClassA(&wc), 0) << "a second registration for the same instance";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));
  // The same name in capitals must collide with the first registration, so the lookup cannot be a
  // plain string compare.
  wc.lpszClassName = "TEST_PANEL";
  EXPECT_EQ(RegisterClassA(&wc), 0) << "class names ignore case";

  WNDCLASSA back = {};
  ASSERT_TRUE(GetClassInfoA(other, "test_panel", &back));
  EXPECT_EQ(back.style, static_cast<UINT>(CS_HREDRAW));
  EXPECT_EQ(back.cbClsExtra, 4);
  EXPECT_EQ(back.cbWndExtra, DLGWINDOWEXTRA);
  EXPECT_EQ(reinterpret_cast<INT_PTR>(back.hbrBackground), COLOR_WINDOW + 1);
  // Loading the system arrow twice has to give the same handle, as the class keeps the one it was
  // registered with.
  EXPECT_EQ(back.hCursor, LoadCursorA(nullptr, IDC_ARROW));
  EXPECT_NE(back.hCursor, nullptr);

  HWND window = CreateWindowExA(0, "test_panel", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, other, nullptr);
  ASSERT_NE(window, nullptr);
  EXPECT_FALSE(UnregisterClassA("test_panel", other)) << "a class with windows stays";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_HAS_WINDOWS));
  EXPECT_EQ(GetWindowLongPtrA(window, 8), 0) << "window extra bytes start zeroed";
  // With its last window gone the class can be unregistered once; the second attempt fails, and so
  // does creating a window from it.
  EXPECT_TRUE(DestroyWindow(window));
  EXPECT_TRUE(UnregisterClassA("test_panel", other));
  EXPECT_FALSE(UnregisterClassA("test_panel", other));
  EXPECT_EQ(CreateWindowExA(0, "test_panel", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, other, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANNOT_FIND_WND_CLASS));
}

TEST_F(PanelTest, DialogFromTemplateGetsItsClassControlsAndFont) {
  HWND panel = CreateDialogParamA(self(), "PANEL", frame, nullptr, 0);
  ASSERT_NE(panel, nullptr);
  ASSERT_FALSE(panel_messages.empty());
  EXPECT_EQ(panel_messages[0], static_cast<UINT>(WM_NCCREATE));
  EXPECT_NE(std::find(panel_messages.begin(), panel_messages.end(), static_cast<UINT>(WM_CREATE)),
            panel_messages.end());
  EXPECT_NE(std::find(panel_messages.begin(), panel_messages.end(), static_cast<UINT>(WM_INITDIALOG)),
            panel_messages.end());
  EXPECT_TRUE(IsWindowVisible(panel)) << "the class procedure showed it on WM_CREATE";
  EXPECT_EQ(GetParent(panel), frame);
  char name[80];
  GetClassNameA(panel, name, sizeof name);
  EXPECT_STREQ(name, "test_panel");

  // "MS Sans Serif" 8 point: base units 6 x 13, so x * 6 / 4 and y * 13 / 8.
  RECT panel_rect;
  ASSERT_TRUE(GetWindowRect(panel, &panel_rect));
  EXPECT_EQ(panel_rect.left, 100);
  EXPECT_EQ(panel_rect.top, 50);
  // 224 * 6 / 4 is 336 exactly, while 28 * 13 / 8 is 45.5 and rounds up to 46.
  EXPECT_EQ(panel_rect.right - panel_rect.left, 336);
  EXPECT_EQ(panel_rect.bottom - panel_rect.top, 46);

  HFONT font = reinterpret_cast<HFONT>(SendMessageA(panel, WM_GETFONT, 0, 0));
  ASSERT_NE(font, nullptr);
  LOGFONTA described;
  ASSERT_EQ(GetObjectA(font, sizeof described, &described), static_cast<int>(sizeof described));
  EXPECT_STREQ(described.lfFaceName, "MS Sans Serif");
  // 8 points at 96 dots per inch are 8 * 96 / 72 = 10.67 pixels, rounded to 11. The minus sign
  // marks a character height instead of a cell height.
  EXPECT_EQ(described.lfHeight, -11);

  struct expected_control {
    int id;
    const char *text;
    DWORD style;
    RECT pixels;  // relative to the panel
  };
  // Position and size are scaled and rounded, halves upwards. The first label, 4, 4, 41, 9 in
  // units, gives left 6, top 6.5 to 7, width 61.5 to 62 and height 14.6 to 15, so it ends at 68
  // and 22. A change to test_panel_items needs new numbers here.
  const expected_control expected[] = {
      {-1, "Total conns:", WS_CHILD | WS_VISIBLE | WS_GROUP | SS_RIGHT, {6, 7, 68, 22}},
      {101, "0", WS_CHILD | WS_VISIBLE | WS_GROUP | SS_RIGHT, {75, 7, 105, 20}},
      {103, "-", WS_CHILD | WS_VISIBLE | WS_GROUP | SS_LEFT, {180, 7, 326, 20}},
      {105, "Frame1", WS_CHILD | WS_VISIBLE | SS_ETCHEDFRAME, {2, 2, 119, 41}},
  };
  // Siblings come in template order, so the walk can be compared with the table row by row.
  HWND child = GetWindow(panel, GW_CHILD);
  for (const expected_control &want : expected) {
    SCOPED_TRACE(want.text);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(GetDlgCtrlID(child), want.id);
    char text[64];
    GetWindowTextA(child, text, sizeof text);
    EXPECT_STREQ(text, want.text);
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(child, GWL_STYLE)), want.style);
    GetClassNameA(child, name, sizeof name);
    // The name is spelled as the class was registered, not as the template wrote it, "STATIC".
    EXPECT_STREQ(name, "Static");
    RECT r;
    ASSERT_TRUE(GetWindowRect(child, &r));
    EXPECT_EQ(r.left - panel_rect.left, want.pixels.left);
    EXPECT_EQ(r.top - panel_rect.top, want.pixels.top);
    EXPECT_EQ(r.right - panel_rect.left, want.pixels.right);
    EXPECT_EQ(r.bottom - panel_rect.top, want.pixels.bottom);
    RECT client;
    ASSERT_TRUE(GetClientRect(child, &client));
    EXPECT_EQ(client.right, want.pixels.right - want.pixels.left);
    EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageA(child, WM_GETFONT, 0, 0)), font);
    child = GetWindow(child, GW_HWNDNEXT);
  }
  // The template must not have produced a fifth control.
  EXPECT_EQ(child, nullptr);

  // Destroying the dialog takes its controls and its font with it.
  HWND label = GetDlgItem(panel, 101);
  EXPECT_TRUE(DestroyWindow(panel));
  EXPECT_FALSE(IsWindow(panel));
  EXPECT_FALSE(IsWindow(label));
  // GetObjectA answers 0 for a handle that is no longer a GDI object, which shows the dialog owned
  // the font.
  EXPECT_EQ(GetObjectA(font, sizeof described, &described), 0);
}

TEST_F(PanelTest, MissingTemplateOrClassGivesNoDialog) {
  EXPECT_EQ(CreateDialogParamA(self(), "NOSUCH", frame, nullptr, 0), nullptr);
  // Each case copies the valid template and changes only what should make creation fail.
  win32_dialog_template unknown_class = test_panel_template;
  unknown_class.class_name = "not_registered";
  EXPECT_EQ(CreateDialogIndirectParamA(self(), &unknown_class, frame, nullptr, 0), nullptr);
  win32_dialog_item bad_item = test_panel_items[0];
  bad_item.class_name = "NOSUCHCONTROL";
  win32_dialog_template bad_control = test_panel_template;
  bad_control.items = &bad_item;
  bad_control.item_count = 1;
  // One control that cannot be created is enough to fail the whole dialog.
  EXPECT_EQ(CreateDialogIndirectParamA(self(), &bad_control, frame, nullptr, 0), nullptr);
}

TEST_F(PanelTest, TextsThroughEveryRoute) {
  HWND panel = CreateDialogParamA(self(), "PANEL", frame, nullptr, 0);
  ASSERT_NE(panel, nullptr);
  char text[16];
  EXPECT_TRUE(SetDlgItemTextA(panel, 103, "somebody@example"));
  // The text has 16 characters and the buffer 16 bytes, so 15 fit beside the terminator. The
  // control still holds the whole text, as the length query below shows.
  EXPECT_EQ(GetDlgItemTextA(panel, 103, text, sizeof text), 15u) << "cut to the buffer, terminated";
  EXPECT_STREQ(text, "somebody@exampl");
  EXPECT_EQ(SendMessageA(GetDlgItem(panel, 103), WM_GETTEXTLENGTH, 0, 0), 16);
  EXPECT_TRUE(SendMessageA(GetDlgItem(panel, 101), WM_SETTEXT, 0, reinterpret_cast<LPARAM>("42")));
  EXPECT_EQ(GetDlgItemInt(panel, 101, nullptr, TRUE), 42u);
  // A null text empties the label.
  EXPECT_TRUE(SetWindowTextA(GetDlgItem(panel, 101), nullptr));
  EXPECT_EQ(GetWindowTextLengthA(GetDlgItem(panel, 101)), 0);

  SetLastError(0);
  EXPECT_FALSE(SetDlgItemTextA(panel, 999, "x")) << "no such control";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CONTROL_ID_NOT_FOUND));
  // Makes sure the empty string below was written by the call and not left there before.
  text[0] = 'x';
  EXPECT_EQ(GetDlgItemTextA(panel, 999, text, sizeof text), 0u);
  EXPECT_STREQ(text, "");

  DestroyWindow(panel);
  // A panel the host destroyed keeps being written to by the module.
  EXPECT_FALSE(SetDlgItemTextA(panel, 103, "late"));
  // The error tells a dead panel from a missing control, which gave ERROR_CONTROL_ID_NOT_FOUND
  // above.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  EXPECT_EQ(GetWindowTextA(panel, text, sizeof text), 0);
}

TEST(WindowTree, EnumeratesAllDescendantsInOrder) {
  HWND top = CreateWindowExA(0, "#32770", "top", WS_POPUP, 0, 0, 200, 200, nullptr, nullptr, nullptr, nullptr);
  // For a child window the menu parameter carries the control id.
  auto child = [](HWND parent, int id) {
    return CreateWindowExA(0, "STATIC", "", WS_CHILD, 1, 1, 10, 10, parent,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
  };
  HWND a = child(top, 1);
  HWND group = CreateWindowExA(0, "#32770", "", WS_CHILD, 20, 30, 100, 100, top,
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(2)), nullptr, nullptr);
  HWND b = child(group, 3);
  HWND c = child(top, 4);
  std::vector<int> seen;
  EnumChildWindows(
      top,
      [](HWND window, LPARAM out) {
        // A lambda converted to a callback cannot capture, so the vector travels through the
        // LPARAM.
        reinterpret_cast<std::vector<int> *>(out)->push_back(GetDlgCtrlID(window));
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&seen));
  // Depth first: group, id 2, is followed by its own child 3 before the next sibling 4.
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4}));

  seen.clear();
  EnumChildWindows(
      top,
      [](HWND window, LPARAM out) {
        reinterpret_cast<std::vector<int> *>(out)->push_back(GetDlgCtrlID(window));
        // The walk goes on after id 1 and stops at id 2, which has already been recorded by then.
        return GetDlgCtrlID(window) == 1 ? TRUE : FALSE;
      },
      reinterpret_cast<LPARAM>(&seen));
  EXPECT_EQ(seen, (std::vector<int>{1, 2})) << "FALSE stops the walk";

  EXPECT_EQ(GetParent(b), group);
  // IsChild also accepts a grandchild, whereas GetParent names only the direct parent.
  EXPECT_TRUE(IsChild(top, b));
  EXPECT_FALSE(IsChild(group, c));
  EXPECT_EQ(GetWindow(a, GW_HWNDNEXT), group);
  EXPECT_EQ(GetWindow(c, GW_HWNDPREV), group);
  EXPECT_EQ(GetWindow(c, GW_HWNDNEXT), nullptr);
  RECT r;
  GetWindowRect(b, &r);
  // 0 for top, 20 for group and 1 for the label itself make 21; vertically 0 + 30 + 1 make 31.
  EXPECT_EQ(r.left, 21) << "screen coordinates add up the parents' positions";
  EXPECT_EQ(r.top, 31);
  EXPECT_TRUE(MoveWindow(group, 40, 50, 60, 70, TRUE));
  GetWindowRect(b, &r);
  // Moving group carries its child along without touching the child's own position: 40 + 1.
  EXPECT_EQ(r.left, 41);
  GetWindowRect(GetDesktopWindow(), &r);
  EXPECT_EQ(r.right, WIN32_SCREEN_WIDTH);
  EXPECT_EQ(r.bottom, WIN32_SCREEN_HEIGHT);

  EXPECT_TRUE(DestroyWindow(top));
  for (HWND gone : {top, a, group, b, c}) EXPECT_FALSE(IsWindow(gone));
}

TEST(Resources, StringsCursorAndMessageBox) {
  char buffer[64];
  EXPECT_EQ(LoadStringA(self(), test_string_short, buffer, sizeof buffer), 8);
  EXPECT_STREQ(buffer, "HalvernW");
  // A size of 12 leaves room for 11 characters and the terminator, and the answer counts the
  // characters copied, not the full length.
  EXPECT_EQ(LoadStringA(self(), test_string_long, buffer, 12), 11);
  EXPECT_STREQ(buffer, "HalvernW: U");
  buffer[0] = 'x';
  EXPECT_EQ(LoadStringA(self(), 4242, buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(LoadCursorA(self(), IDC_ARROW), nullptr) << "the arrow is a system cursor";

  // Taken first because the count may already include boxes from other tests; only the increase by
  // one is checked.
  int before = win32_last_message_box(nullptr, 0, nullptr, 0);
  // Answers IDOK with nobody there to press the button.
  EXPECT_EQ(MessageBoxA(nullptr, "register_dialog failed", "HalvernW", MB_OK), IDOK);
  char caption[32], text[64];
  EXPECT_EQ(win32_last_message_box(caption, sizeof caption, text, sizeof text), before + 1);
  EXPECT_STREQ(caption, "HalvernW");
  EXPECT_STREQ(text, "register_dialog failed");
}

TEST(WindowLong, StyleIdUserDataAndExtraBytes) {
  HWND window = CreateWindowExA(0, "#32770", "", WS_POPUP | WS_CAPTION, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                nullptr);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE)), static_cast<DWORD>(WS_POPUP | WS_CAPTION));
  SetWindowLongPtrA(window, GWLP_USERDATA, 1234);
  EXPECT_EQ(GetWindowLongPtrA(window, GWLP_USERDATA), 1234);
  // DWLP_USER lies in the extra bytes that the dialog class reserves, unlike GWLP_USERDATA, which
  // each window has.
  SetWindowLongPtrA(window, DWLP_USER, 99);
  EXPECT_EQ(GetWindowLongPtrA(window, DWLP_USER), 99);
  // Zero is also a valid stored value, so only the last error can tell a failed read from a
  // successful one.
  SetLastError(0);
  EXPECT_EQ(GetWindowLongA(window, 400), 0);
  EXPECT_NE(GetLastError(), 0u) << "beyond the extra bytes";
  DestroyWindow(window);
  // The same query gave the style bits while the window existed; a destroyed handle reads as 0.
  EXPECT_EQ(GetWindowLongA(window, GWL_STYLE), 0);
}

}  // namespace
