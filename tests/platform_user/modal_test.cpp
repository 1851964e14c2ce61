// Modal dialogs: the message loop, EndDialog, the owner, nesting, driving
// from another thread, and the text picture of a window.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "win32.h"

namespace {

constexpr DWORD push = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;
// The edit stands first because it is also the first item with WS_TABSTOP, which the focus test
// relies on. The ids 100, IDOK, IDCANCEL and 50 are the ones modal_proc and the tests look for.
const win32_dialog_item modal_items[] = {
    {"EDIT", "", 100, WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 0, 4, 4, 100, 12},
    {"BUTTON", "OK", IDOK, push, 0, 4, 20, 40, 14},
    {"BUTTON", "Cancel", IDCANCEL, push, 0, 50, 20, 40, 14},
    {"BUTTON", "More", 50, push, 0, 96, 20, 40, 14},
};
const win32_dialog_template modal_template = {
    "MODAL", WS_POPUP | WS_CAPTION | DS_SETFONT, 0, 10, 10, 150, 40, nullptr, "Modal", "MS Sans Serif", 8,
    modal_items, sizeof(modal_items) / sizeof(modal_items[0]),
};

// What the dialog procedure saw.
struct seen_state {
  std::vector<UINT> messages;
  LPARAM init_param = 0;
  std::vector<std::pair<int, int>> commands;  // id, code
  DWORD thread = 0;
  // Stored only once the inner dialog's loop has returned, so it stays 0 while that dialog is
  // open.
  INT_PTR nested_result = 0;
};
// Global because a dialog procedure has no room for a test's own pointer in its signature. An
// outer and a nested dialog both write here, so init_param holds 2 once the nested one has opened.
// The tests read it after the dialog call has returned.
seen_state seen;

// Serves the outer dialog and the nested one alike. It records each message first, then acts on
// button clicks only; whatever it answers with FALSE is left to the default dialog handling.
INT_PTR CALLBACK modal_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  seen.messages.push_back(message);
  seen.thread = GetCurrentThreadId();
  if (message == WM_INITDIALOG) {
    seen.init_param = lparam;
    // TRUE lets the dialog manager set the initial focus itself.
    return TRUE;
  }
  if (message == WM_COMMAND) {
    seen.commands.emplace_back(LOWORD(wparam), HIWORD(wparam));
    int id = LOWORD(wparam);
    // OK ends with 77 rather than IDOK, so a test that sees 77 knows the value travelled through
    // EndDialog and was not just the button's id.
    if ((id == IDOK || id == IDCANCEL) && HIWORD(wparam) == BN_CLICKED) EndDialog(dialog, id == IDOK ? 77 : IDCANCEL);
    // The nested loop runs inside this call, so the outer dialog's WM_COMMAND is not finished
    // until the inner dialog has closed.
    if (id == 50 && HIWORD(wparam) == BN_CLICKED)
      seen.nested_result = DialogBoxIndirectParamA(nullptr, &modal_template, dialog, modal_proc, 2);
    return TRUE;
  }
  return FALSE;
}

class ModalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Clears what the previous test recorded, since the state outlives each fixture.
    seen = seen_state{};
    owner = CreateWindowExA(0, "#32770", "owner", WS_POPUP | WS_VISIBLE, 100, 100, 500, 400, nullptr, nullptr,
                            nullptr, nullptr);
  }
  void TearDown() override { DestroyWindow(owner); }
  HWND owner = nullptr;
};

// Runs person on another thread while this thread runs the dialog; ends a
// dialog the person left open, so that a failing test cannot hang.
template <typename Person>
INT_PTR run_with_person(HWND owner, Person person) {
  // Must start before the dialog call below, which blocks this thread until the dialog ends.
  // Capturing by reference is fine because the thread is joined before the function returns.
  std::thread other([&] {
    HWND dialog = win32_wait_for_dialog(nullptr, 5000);
    EXPECT_NE(dialog, nullptr) << "no dialog opened";
    if (dialog) person(dialog);
    // Runs even when an ASSERT in person fails, as that only leaves the lambda. The -2 differs
    // from 77, IDCANCEL and -1, so a dialog ended here shows up in the result.
    for (HWND left; (left = win32_wait_for_dialog(nullptr, 0));) EndDialog(left, -2);
  });
  INT_PTR result = DialogBoxIndirectParamA(nullptr, &modal_template, owner, modal_proc, 1234);
  // After the join, values that person stored in the test's locals can be read without a lock.
  other.join();
  return result;
}

TEST_F(ModalTest, LoopRunsUntilEndDialogAndRestoresTheOwner) {
  HWND shown = nullptr;
  // Starts as true so that the check below fails if the person's code never ran.
  bool owner_enabled_while_open = true;
  std::string typed;
  INT_PTR result = run_with_person(owner, [&](HWND dialog) {
    shown = dialog;
    owner_enabled_while_open = IsWindowEnabled(owner);
    EXPECT_TRUE(IsWindowVisible(dialog));
    EXPECT_EQ(GetParent(dialog), owner);
    EXPECT_TRUE(win32_drive_type(dialog, 100, "typed"));
    char text[32];
    GetDlgItemTextA(dialog, 100, text, sizeof text);  // read from this thread
    typed = text;
    EXPECT_TRUE(win32_drive_click(dialog, IDOK));
  });
  EXPECT_EQ(result, 77);
  EXPECT_EQ(typed, "typed");
  EXPECT_FALSE(owner_enabled_while_open);
  EXPECT_TRUE(IsWindowEnabled(owner));
  EXPECT_FALSE(IsWindow(shown)) << "the dialog is destroyed when its loop ends";
  EXPECT_EQ(seen.init_param, 1234);
  EXPECT_EQ(seen.thread, GetCurrentThreadId()) << "the procedure runs on the dialog's thread";
  ASSERT_FALSE(seen.commands.empty());
  // The code 0 is BN_CLICKED. The click on OK has to be the last command, after the notifications
  // from typing.
  EXPECT_EQ(seen.commands.back(), std::make_pair(IDOK, 0));
  int changes = 0;
  for (auto &c : seen.commands) changes += c.first == 100 && c.second == EN_CHANGE;
  EXPECT_EQ(changes, 5) << "one EN_CHANGE per typed character";
}

// Expects the focus on the edit, and IDCANCEL on closing although modal_proc has no branch for a
// close message.
TEST_F(ModalTest, FocusGoesToTheFirstTabStopAndCloseMeansCancel) {
  HWND focus_seen = nullptr, edit = nullptr;
  INT_PTR result = run_with_person(owner, [&](HWND dialog) {
    focus_seen = GetFocus();
    edit = GetDlgItem(dialog, 100);
    EXPECT_TRUE(win32_drive_close(dialog));
  });
  EXPECT_EQ(focus_seen, edit);
  EXPECT_EQ(result, IDCANCEL);
}

TEST_F(ModalTest, PostedMessagesAreDispatchedByTheLoop) {
  std::atomic<bool> posted{false};
  INT_PTR result = run_with_person(owner, [&](HWND dialog) {
    // Posting only queues the message, so the call returns before the dialog has handled it. The
    // wait below, at most 500 times 10 ms, keeps the cleanup in run_with_person from ending the
    // dialog with -2 first.
    posted = PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                          reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDCANCEL)));
    // The loop ends the dialog; waiting for a different one times out.
    for (int i = 0; i < 500 && win32_wait_for_dialog(nullptr, 0) == dialog; ++i) Sleep(10);
  });
  EXPECT_TRUE(posted);
  EXPECT_EQ(result, IDCANCEL);
}

TEST_F(ModalTest, NestedDialogIsFoundAndDrivenFirst) {
  INT_PTR result = run_with_person(owner, [&](HWND outer) {
    EXPECT_TRUE(win32_drive_click(outer, 50)) << "returns once the nested dialog is open";
    HWND inner = win32_wait_for_dialog(outer, 5000);
    // A failure leaves only this lambda; run_with_person then ends both dialogs.
    ASSERT_NE(inner, nullptr);
    EXPECT_NE(inner, outer);
    EXPECT_FALSE(IsWindowEnabled(outer)) << "the inner dialog's owner is disabled";
    EXPECT_TRUE(win32_drive_click(inner, IDCANCEL));
    // The inner loop ends after the click has been handled.
    for (int i = 0; i < 500 && win32_wait_for_dialog(nullptr, 0) != outer; ++i) Sleep(10);
    EXPECT_EQ(win32_wait_for_dialog(nullptr, 0), outer);
    EXPECT_TRUE(IsWindowEnabled(outer));
    EXPECT_TRUE(win32_drive_click(outer, IDOK));
  });
  // Each loop keeps its own result: IDCANCEL for the inner dialog, 77 for the outer one.
  EXPECT_EQ(seen.nested_result, IDCANCEL);
  EXPECT_EQ(result, 77);
}

// No second thread is needed, because neither call gets as far as running a loop. The owner must
// not be left disabled by the failed attempts.
TEST_F(ModalTest, MissingTemplateAnswersMinusOne) {
  EXPECT_EQ(DialogBoxParamA(GetModuleHandleA(nullptr), "NO SUCH DIALOG", owner, modal_proc, 0), -1);
  EXPECT_EQ(DialogBoxIndirectParamA(nullptr, nullptr, owner, modal_proc, 0), -1);
  EXPECT_TRUE(IsWindowEnabled(owner));
}

TEST_F(ModalTest, RenderShowsControlsByTheirRectangles) {
  std::string picture, description;
  run_with_person(owner, [&](HWND dialog) {
    win32_drive_type(dialog, 100, "hello");
    char buffer[4096];
    size_t length = win32_render_window(dialog, buffer, sizeof buffer);
    EXPECT_EQ(length, std::string(buffer).size());
    picture = buffer;
    win32_describe_window(dialog, buffer, sizeof buffer);
    description = buffer;
    char small[8];
    // The answer is the full length even when the text is cut: 8 bytes hold 7 characters and the
    // terminator.
    EXPECT_EQ(win32_render_window(dialog, small, sizeof small), length) << "answers the whole length";
    EXPECT_EQ(std::string(small).size(), 7u);
    win32_drive_click(dialog, IDOK);
  });
  // 150 x 40 units are 225 x 65 pixels: 57 columns, 11 rows of 4 x 6 pixels.
  EXPECT_NE(picture.find("+- Modal "), std::string::npos) << picture;
  // The edit starts at 4 units, or 6 pixels, which falls in column 1, so its left bar directly
  // follows the frame's bar in column 0.
  EXPECT_NE(picture.find("||hello "), std::string::npos) << "the edit is a box inside the frame\n" << picture;
  EXPECT_NE(picture.find("[ OK ]"), std::string::npos) << picture;
  EXPECT_NE(picture.find("[ Cancel ]"), std::string::npos) << picture;
  // One line break per row: 65 pixels divided by 6 and rounded up give 11.
  EXPECT_EQ(std::count(picture.begin(), picture.end(), '\n'), 11) << picture;
  EXPECT_NE(description.find("  Edit id=100"), std::string::npos) << description;
  EXPECT_NE(description.find("\"hello\""), std::string::npos) << description;
  EXPECT_EQ(win32_render_window(nullptr, nullptr, 0), 0u);
}

}  // namespace

namespace {

// Messages belong to the thread they were posted to: when it ends they go
// with it, so a later thread that the system gives the same id never
// receives them, and a post to the ended thread fails.
TEST(MessageQueues, AThreadsQueueEndsWithTheThread) {
  // Zero means the thread has not published its id yet.
  std::atomic<DWORD> id{0};
  std::atomic<bool> may_end{false};
  std::thread owner([&] {
    MSG msg;
    PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);  // makes the queue
    // Stored only after the queue exists, since the main thread posts as soon as it sees a nonzero
    // id.
    id = GetCurrentThreadId();
    while (!may_end) std::this_thread::yield();
  });
  while (id == 0) std::this_thread::yield();
  EXPECT_TRUE(PostThreadMessageA(id, WM_USER + 7, 1, 2));  // queued, never taken
  // Releases the thread only after the post, so the message is still queued when the thread ends.
  may_end = true;
  owner.join();

  SetLastError(0);
  EXPECT_FALSE(PostThreadMessageA(id, WM_USER + 8, 0, 0));
  EXPECT_EQ(GetLastError(), 1444u);  // ERROR_INVALID_THREAD_ID

  // A thread that never had a queue starts with an empty one, whatever its id.
  std::thread later([] {
    MSG msg;
    // A message left over from the ended thread, WM_USER + 7, would turn up here.
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_TRUE(PostThreadMessageA(GetCurrentThreadId(), WM_USER + 9, 0, 0));
    EXPECT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 9));
  });
  later.join();
}

}  // namespace
