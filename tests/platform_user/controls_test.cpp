// The system controls: edit wrapping and editing, list and combo boxes,
// the clipboard, fonts and recording device contexts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "win32.h"

namespace {

// A parent that records the notifications of its controls.
struct notification {
  int id;
  int code;
};
// A file-level list because a window procedure is a plain function with no way to reach the
// fixture. Tests read it in order of arrival, and SetUp empties it, so nothing carries over from
// the test before.
std::vector<notification> notifications;

// For a control's WM_COMMAND the low word of wparam is the control's id and the high word its
// notification code, so one push keeps both. Recorded messages still go on to DefWindowProcA,
// which leaves the parent's behaviour as it was.
LRESULT CALLBACK recording_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_COMMAND) notifications.push_back({LOWORD(wparam), HIWORD(wparam)});
  return DefWindowProcA(window, message, wparam, lparam);
}

class ControlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = recording_proc;
    wc.lpszClassName = "test_recording_parent";
    // A second registration under the same name fails by the Win32 rules, so the result is not
    // checked. If no class were registered at all, the window creation below would give null and
    // the assertion would stop the test.
    RegisterClassA(&wc);  // kept across tests
    parent = CreateWindowExA(0, "test_recording_parent", "", WS_POPUP, 0, 0, 400, 300, nullptr, nullptr, nullptr,
                             nullptr);
    ASSERT_NE(parent, nullptr);
    notifications.clear();
  }
  // Destroying the parent destroys its child windows too, which is why most tests leave their
  // controls standing.
  void TearDown() override { DestroyWindow(parent); }

  // The controls all sit at 0,0 and overlap; the tests reach them by handle or by id, not by
  // position. For a child window the menu parameter carries the id, and the cast through INT_PTR
  // widens the int to pointer size first.
  HWND control(const char *cls, DWORD style, int id, int width = 200, int height = 100, const char *text = "") {
    return CreateWindowExA(0, cls, text, WS_CHILD | WS_VISIBLE | style, 0, 0, width, height, parent,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
  }
  int count(int code) const {
    int n = 0;
    for (auto &seen : notifications) n += seen.code == code;
    return n;
  }
  // The buffer has one byte more than the text for the terminating null, and the final resize cuts
  // it off by the count copied. For "set" that is 4 bytes, 3 copied, length 3; an empty text uses
  // 1 byte and ends at length 0.
  static std::string text_of(HWND window) {
    std::string text(static_cast<size_t>(GetWindowTextLengthA(window)) + 1, '\0');
    text.resize(static_cast<size_t>(GetWindowTextA(window, text.data(), static_cast<int>(text.size()))));
    return text;
  }
  HWND parent = nullptr;
};

// Two edits of the same size and font get the same texts and differ only in ES_AUTOHSCROLL, so any
// difference between their results comes from wrapping.
TEST_F(ControlsTest, MultiLineEditWrapsAtItsWidthInItsFont) {
  // "Courier New" of cell height 14 is 6 pixels a character: 60 pixels hold 10.
  HFONT courier = CreateFontA(14, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, VARIABLE_PITCH, "Courier New");
  struct wrap_case {
    const char *text;
    const char *formatted;
  };
  // A soft break reads back as CR CR LF and a typed one as CR LF, so the two can be told apart. In
  // the first case "hello " takes 6 cells and "world" would end at 11, over the 10 that fit, so
  // the break falls after the blank. In "ten chars  next" the second blank is the eleventh cell
  // and still stays on the upper line. Five wide characters fill 10 cells, so the sixth starts a
  // new line.
  const wrap_case cases[] = {
      {"hello world again", "hello \r\r\nworld \r\r\nagain"},
      {"abcdefghijklmno", "abcdefghij\r\r\nklmno"},  // a word longer than the line
      {"exactly10!", "exactly10!"},
      {"ten chars  next", "ten chars  \r\r\nnext"},  // blanks hang on the upper line
      {"short\r\nline two is longer", "short\r\nline two \r\r\nis longer"},
      {"", ""},
      // Lines are counted in cells, not bytes, and never break inside a
      // character: ñ is one cell of two bytes, 日 two cells of three bytes.
      {"ñññññ ñññññ x", "ñññññ \r\r\nñññññ x"},
      {"日本語日本語", "日本語日本\r\r\n語"},
      {"abcdefghi日", "abcdefghi\r\r\n日"},  // the wide character does not fit in the last cell
      {"caf\xe9 caf\xe9 caf\xe9", "caf\xe9 caf\xe9 \r\r\ncaf\xe9"},  // a stray byte is one cell
  };
  HWND wrapping = control("EDIT", ES_MULTILINE, 10, 60, 100);
  HWND scrolling = control("EDIT", ES_MULTILINE | ES_AUTOHSCROLL, 11, 60, 100);
  for (HWND edit : {wrapping, scrolling}) {
    // The font decides how many cells the width holds, so it has to be in place before the
    // formatted text is compared.
    SendMessageA(edit, WM_SETFONT, reinterpret_cast<WPARAM>(courier), FALSE);
    SendMessageA(edit, EM_FMTLINES, TRUE, 0);
  }
  for (const wrap_case &c : cases) {
    SCOPED_TRACE(c.text);
    SetWindowTextA(wrapping, c.text);
    SetWindowTextA(scrolling, c.text);
    EXPECT_EQ(text_of(wrapping), c.formatted);
    EXPECT_EQ(text_of(scrolling), c.text) << "an edit that scrolls sideways never wraps";
  }
  SetWindowTextA(wrapping, "hello world again");
  // EM_GETLINECOUNT counts the lines as wrapped: this text has no line end of its own and still
  // answers 3.
  EXPECT_EQ(SendMessageA(wrapping, EM_GETLINECOUNT, 0, 0), 3);
  SendMessageA(wrapping, EM_FMTLINES, FALSE, 0);
  EXPECT_EQ(text_of(wrapping), "hello world again") << "soft breaks appear only while asked for";
  // The edits go before the font, since a font must not be deleted while a control still uses it.
  DestroyWindow(wrapping);
  DestroyWindow(scrolling);
  EXPECT_TRUE(DeleteObject(courier));
}

TEST_F(ControlsTest, EditSelectionReplaceAndTyping) {
  HWND edit = control("EDIT", ES_MULTILINE | ES_AUTOHSCROLL, 20);
  // The FALSE in wparam asks for a replacement that cannot be undone, which is why EM_CANUNDO
  // answers FALSE further down. With nothing selected, the text is simply inserted at the caret.
  SendMessageA(edit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>("one"));
  SendMessageA(edit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>("\r\n"));
  SendMessageA(edit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>("two"));
  EXPECT_EQ(text_of(edit), "one\r\ntwo") << "each insert lands at the caret";
  EXPECT_EQ(count(EN_CHANGE), 3);
  EXPECT_EQ(SendMessageA(edit, EM_CANUNDO, 0, 0), FALSE);

  SendMessageA(edit, EM_SETSEL, 0, 0);
  // Starting both at 99 shows that EM_GETSEL really wrote the zeros.
  DWORD start = 99, end = 99;
  SendMessageA(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  EXPECT_EQ(start, 0u);
  EXPECT_EQ(end, 0u);
  // An end of -1 means the end of the text. "one" takes 0 to 2 and CR LF 3 and 4, so "two" starts
  // at 5.
  SendMessageA(edit, EM_SETSEL, 5, -1);  // "two"
  SendMessageA(edit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>("2"));
  EXPECT_EQ(text_of(edit), "one\r\n2");

  // Typing: characters at the caret; Backspace takes a whole line end.
  SendMessageA(edit, EM_SETSEL, 5, 5);
  // The carriage return goes in as a CR LF pair, so the caret moves from 5 to 6 after the x and to
  // 8 after the line end, just before the "2".
  for (char c : std::string("x\r"))
    SendMessageA(edit, WM_CHAR, static_cast<WPARAM>(c), 0);
  EXPECT_EQ(text_of(edit), "one\r\nx\r\n2");
  // The first Backspace takes the CR LF in front of the "2" in one step, the second the x. The
  // third one, below, joins the two lines.
  SendMessageA(edit, WM_CHAR, '\b', 0);
  SendMessageA(edit, WM_CHAR, '\b', 0);
  EXPECT_EQ(text_of(edit), "one\r\n2");
  SendMessageA(edit, WM_CHAR, '\b', 0);
  EXPECT_EQ(text_of(edit), "one2");

  // WM_SETTEXT on a multi-line edit does not notify; on a single-line one it does.
  int before = count(EN_CHANGE);
  SetWindowTextA(edit, "set");
  EXPECT_EQ(count(EN_CHANGE), before);
  HWND single = control("EDIT", ES_AUTOHSCROLL, 21, 100, 20);
  SetWindowTextA(single, "set");
  EXPECT_EQ(count(EN_CHANGE), before + 1);
  SendMessageA(single, WM_CHAR, '\r', 0);
  EXPECT_EQ(text_of(single), "set") << "Enter belongs to the dialog";

  // Read-only stops typed characters, so the text set earlier has to come back unchanged.
  SendMessageA(edit, EM_SETREADONLY, TRUE, 0);
  SendMessageA(edit, WM_CHAR, 'z', 0);
  EXPECT_EQ(text_of(edit), "set");
}

TEST_F(ControlsTest, CutCopyPasteGoThroughTheClipboard) {
  HWND edit = control("EDIT", ES_MULTILINE | ES_AUTOHSCROLL, 30, 200, 100, "alpha beta");
  SendMessageA(edit, EM_SETSEL, 0, 5);
  SendMessageA(edit, WM_COPY, 0, 0);
  // GetClipboardData needs the clipboard open. The handle it gives still belongs to the clipboard,
  // so it is locked and unlocked here but never freed. The close must come before WM_CUT, because
  // the edit has to open the clipboard itself.
  ASSERT_TRUE(OpenClipboard(parent));
  HANDLE held = GetClipboardData(CF_TEXT);
  ASSERT_NE(held, nullptr);
  EXPECT_STREQ(static_cast<const char *>(GlobalLock(held)), "alpha");
  GlobalUnlock(held);
  CloseClipboard();

  SendMessageA(edit, EM_SETSEL, 5, 10);  // " beta"
  SendMessageA(edit, WM_CUT, 0, 0);
  EXPECT_EQ(text_of(edit), "alpha");
  // The caret goes to the front so that the paste shows its place: " beta" lands before "alpha",
  // not back where it was cut.
  SendMessageA(edit, EM_SETSEL, 0, 0);
  SendMessageA(edit, WM_PASTE, 0, 0);
  EXPECT_EQ(text_of(edit), " betaalpha");
  SendMessageA(edit, EM_SETSEL, 0, 0);
  SendMessageA(edit, WM_CUT, 0, 0);  // nothing selected: nothing happens
  EXPECT_EQ(text_of(edit), " betaalpha");
  // The empty cut left both the caret at 0 and the clipboard alone, so a second " beta" goes in
  // before the first.
  SendMessageA(edit, WM_PASTE, 0, 0);
  EXPECT_EQ(text_of(edit), " beta betaalpha") << "the clipboard kept the cut text";

  // One thread at a time holds the clipboard.
  ASSERT_TRUE(OpenClipboard(parent));
  // Starts as TRUE so that the later check passes only if the call on the other thread was
  // refused. The join comes before the read and before this thread gives the clipboard up.
  BOOL other_opened = TRUE;
  std::thread other([&] { other_opened = OpenClipboard(nullptr); });
  other.join();
  EXPECT_FALSE(other_opened);
  EXPECT_TRUE(EmptyClipboard());
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_TEXT));
  EXPECT_TRUE(CloseClipboard());
  // The close above ended this thread's hold, so a second close has nothing to release and fails,
  // as does emptying.
  EXPECT_FALSE(CloseClipboard());
  EXPECT_FALSE(EmptyClipboard()) << "only while open";
}

TEST_F(ControlsTest, ListBoxSelectionsNotifyOnlyForTheUser) {
  HWND list = control("LISTBOX", LBS_NOTIFY, 40);
  HWND silent = control("LISTBOX", 0, 41);
  for (HWND l : {list, silent})
    for (const char *entry : {"first", "second", "third"}) SendMessageA(l, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry));
  EXPECT_EQ(SendMessageA(list, LB_GETCOUNT, 0, 0), 3);
  EXPECT_EQ(SendMessageA(list, LB_SETCURSEL, 1, 0), 1);
  EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), 1);
  EXPECT_TRUE(notifications.empty()) << "a selection made by message does not notify";

  // The arguments are the parent, the list's id, the entry's index and whether the click is a
  // double one.
  ASSERT_TRUE(win32_drive_select_entry(parent, 40, 2, FALSE));
  ASSERT_TRUE(win32_drive_select_entry(parent, 40, 0, TRUE));
  ASSERT_TRUE(win32_drive_select_entry(parent, 41, 0, TRUE));
  // One notification comes from the single click in list 40 and two from the double click there: a
  // selection change, then the double click. The double click in list 41, made without LBS_NOTIFY,
  // adds none.
  ASSERT_EQ(notifications.size(), 3u) << "LBS_NOTIFY decides; the silent list sent nothing";
  EXPECT_EQ(notifications[0].code, LBN_SELCHANGE);
  EXPECT_EQ(notifications[1].code, LBN_SELCHANGE);
  EXPECT_EQ(notifications[2].code, LBN_DBLCLK);
  EXPECT_EQ(notifications[2].id, 40);
  EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), 0);
  EXPECT_EQ(GetFocus(), silent) << "a click gives the list the focus";
  EXPECT_FALSE(win32_drive_select_entry(parent, 40, 7, FALSE)) << "no such entry";

  char text[16];
  // LB_GETTEXT answers the length without the terminating null, 5 for "third", while the buffer
  // needs room for the null as well.
  EXPECT_EQ(SendMessageA(list, LB_GETTEXT, 2, reinterpret_cast<LPARAM>(text)), 5);
  EXPECT_STREQ(text, "third");
  // The answer is the number of entries left. Entry 0 was the selected one after the double click,
  // so deleting it leaves no selection.
  EXPECT_EQ(SendMessageA(list, LB_DELETESTRING, 0, 0), 2);
  EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), LB_ERR) << "the selected entry went";

  HWND multi = control("LISTBOX", LBS_NOTIFY | LBS_MULTIPLESEL | LBS_SORT, 42);
  // Sorting by byte value would put "C" first, as capitals come before small letters; ignoring
  // case gives "a", "b", "C".
  for (const char *entry : {"b", "C", "a"}) SendMessageA(multi, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry));
  SendMessageA(multi, LB_GETTEXT, 0, reinterpret_cast<LPARAM>(text));
  EXPECT_STREQ(text, "a") << "LBS_SORT keeps entries in order ignoring case";
  win32_drive_select_entry(parent, 42, 0, FALSE);
  win32_drive_select_entry(parent, 42, 2, FALSE);
  win32_drive_select_entry(parent, 42, 0, FALSE);  // toggles off again
  EXPECT_EQ(SendMessageA(multi, LB_GETSELCOUNT, 0, 0), 1);
  EXPECT_EQ(SendMessageA(multi, LB_GETSEL, 2, 0), 1);
  // LB_SETCURSEL is for single-selection lists; on a multiple-selection one it answers LB_ERR.
  EXPECT_EQ(SendMessageA(multi, LB_SETCURSEL, 0, 0), LB_ERR);
}

TEST_F(ControlsTest, ComboBoxShowsTheSelectedEntry) {
  HWND combo = control("COMBOBOX", CBS_DROPDOWNLIST, 50, 100, 20);
  for (const char *entry : {"red", "green"}) SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry));
  EXPECT_EQ(SendMessageA(combo, CB_SETCURSEL, 1, 0), 1);
  EXPECT_EQ(text_of(combo), "green");
  EXPECT_TRUE(notifications.empty());
  ASSERT_TRUE(win32_drive_select_entry(parent, 50, 0, TRUE));
  EXPECT_EQ(text_of(combo), "red");
  ASSERT_EQ(notifications.size(), 1u) << "double-clicks only come from simple combo boxes";
  EXPECT_EQ(notifications[0].code, CBN_SELCHANGE);
  // A start index of -1 searches the whole list from its first entry. "GREEN" finds "green" at 1,
  // since the comparison ignores case.
  EXPECT_EQ(SendMessageA(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("GREEN")), 1);
  // Index -1 clears the selection. CB_ERR is the normal answer to that, not a failure, and the
  // shown text becomes empty.
  EXPECT_EQ(SendMessageA(combo, CB_SETCURSEL, static_cast<WPARAM>(-1), 0), CB_ERR);
  EXPECT_EQ(text_of(combo), "");
}

TEST_F(ControlsTest, ButtonsClickTakeFocusAndCheck) {
  HWND push = control("BUTTON", BS_PUSHBUTTON, 60, 50, 14, "Go");
  HWND check = control("BUTTON", BS_AUTOCHECKBOX, 61, 50, 14, "Tick");
  HWND group = control("BUTTON", BS_GROUPBOX, 62, 50, 50, "Group");
  ASSERT_TRUE(win32_drive_click(parent, 60));
  EXPECT_EQ(GetFocus(), push);
  ASSERT_TRUE(win32_drive_click(parent, 61));
  EXPECT_EQ(SendMessageA(check, BM_GETCHECK, 0, 0), BST_CHECKED);
  // Neither this click on a group box nor the one on the disabled button below may notify, so the
  // list ends with just the two driven clicks.
  SendMessageA(group, BM_CLICK, 0, 0);
  EnableWindow(push, FALSE);
  EXPECT_FALSE(win32_drive_click(parent, 60)) << "a disabled button takes no click";
  SendMessageA(push, BM_CLICK, 0, 0);
  ASSERT_EQ(notifications.size(), 2u);
  EXPECT_EQ(notifications[0].id, 60);
  EXPECT_EQ(notifications[0].code, BN_CLICKED);
  EXPECT_EQ(notifications[1].id, 61);
}

TEST(Gdi, FontsRecordParametersAndMeasureFixed) {
  HFONT font = CreateFontA(-12, 3, 4, 5, FW_BOLD, 1, 1, 1, OEM_CHARSET, 2, 3, 4, FIXED_PITCH, "Courier New");
  ASSERT_NE(font, nullptr);
  LOGFONTA back;
  ASSERT_EQ(GetObjectA(font, sizeof back, &back), static_cast<int>(sizeof back));
  EXPECT_EQ(back.lfHeight, -12);
  EXPECT_EQ(back.lfWidth, 3);
  EXPECT_EQ(back.lfEscapement, 4);
  EXPECT_EQ(back.lfOrientation, 5);
  EXPECT_EQ(back.lfWeight, FW_BOLD);
  EXPECT_EQ(back.lfItalic, 1);
  EXPECT_EQ(back.lfCharSet, OEM_CHARSET);
  EXPECT_EQ(back.lfQuality, 4);
  EXPECT_EQ(back.lfPitchAndFamily, FIXED_PITCH);
  EXPECT_STREQ(back.lfFaceName, "Courier New");
  // lfFaceName holds 32 characters with the terminating null; this name has 39, and the call
  // refuses it instead of cutting it short.
  EXPECT_EQ(CreateFontA(10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "a face name that is far too long to fit"), nullptr);

  struct metric_case {
    int height;
    LONG cell, width;
  };
  // A positive height is the cell height itself, so 14 gives 14. A negative one asks for the
  // character height without the leading, so -11 gives a taller cell of 13. Zero takes the
  // default, 16.
  const metric_case metrics[] = {{-11, 13, 6}, {14, 14, 6}, {0, 16, 7}, {26, 26, 12}};
  HDC dc = CreateCompatibleDC(nullptr);
  for (const metric_case &m : metrics) {
    HFONT f = CreateFontA(m.height, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "MS Sans Serif");
    SelectObject(dc, f);
    TEXTMETRICA tm;
    ASSERT_TRUE(GetTextMetricsA(dc, &tm));
    EXPECT_EQ(tm.tmHeight, m.cell) << m.height;
    EXPECT_EQ(tm.tmAveCharWidth, m.width) << m.height;
    SIZE extent;
    ASSERT_TRUE(GetTextExtentPoint32A(dc, "abcde", 5, &extent));
    EXPECT_EQ(extent.cx, 5 * m.width) << "every character is as wide";
    // The font is swapped for a stock one first, because a font still selected into a device
    // context must not be deleted.
    SelectObject(dc, GetStockObject(SYSTEM_FONT));
    EXPECT_TRUE(DeleteObject(f));
  }
  DeleteDC(dc);
  EXPECT_TRUE(DeleteObject(font));
  EXPECT_FALSE(DeleteObject(font)) << "a font is deleted once";
  // Deleting a stock object answers TRUE but does nothing, as the GetObjectA call after it shows.
  EXPECT_TRUE(DeleteObject(GetStockObject(SYSTEM_FONT)));
  EXPECT_NE(GetObjectA(GetStockObject(SYSTEM_FONT), sizeof back, &back), 0) << "stock objects stay";
}

TEST(Gdi, DeviceContextRecordsDrawing) {
  HDC dc = CreateCompatibleDC(nullptr);
  RECT r = {1, 2, 30, 16};
  HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
  EXPECT_TRUE(FillRect(dc, &r, brush));
  // The brush is gone before the record is read, so the recorded operation has to hold the colour
  // and not the brush's handle.
  DeleteObject(brush);
  // FillRect also takes a system colour index plus one in place of a brush; the added one keeps
  // index 0 from looking like a null handle.
  EXPECT_TRUE(FillRect(dc, &r, reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_HIGHLIGHT + 1))));
  EXPECT_EQ(SetTextColor(dc, RGB(9, 9, 9)), RGB(0, 0, 0));
  SetBkColor(dc, RGB(7, 7, 7));
  EXPECT_TRUE(ExtTextOutA(dc, 3, 2, ETO_CLIPPED | ETO_OPAQUE, &r, "entry text", 5, nullptr));
  EXPECT_TRUE(DrawFocusRect(dc, &r));
  // Two fills, one text and one focus rectangle. Setting the colours is not an operation of its
  // own; they show up in the text's record.
  ASSERT_EQ(win32_dc_operation_count(dc), 4);
  win32_dc_operation op;
  ASSERT_TRUE(win32_dc_get_operation(dc, 0, &op));
  EXPECT_EQ(op.kind, win32_dc_fill_rect);
  EXPECT_EQ(op.colour, RGB(1, 2, 3));
  ASSERT_TRUE(win32_dc_get_operation(dc, 1, &op));
  EXPECT_EQ(op.colour, GetSysColor(COLOR_HIGHLIGHT));
  ASSERT_TRUE(win32_dc_get_operation(dc, 2, &op));
  EXPECT_EQ(op.kind, win32_dc_text_out);
  // The length of 5 passed to ExtTextOutA cuts "entry text" down to "entry".
  EXPECT_STREQ(op.text, "entry");
  EXPECT_EQ(op.x, 3);
  EXPECT_EQ(op.options, static_cast<UINT>(ETO_CLIPPED | ETO_OPAQUE));
  EXPECT_EQ(op.colour, RGB(9, 9, 9));
  EXPECT_EQ(op.bk_colour, RGB(7, 7, 7));
  ASSERT_TRUE(win32_dc_get_operation(dc, 3, &op));
  EXPECT_EQ(op.kind, win32_dc_focus_rect);
  EXPECT_EQ(op.rect.right, 30);
  EXPECT_FALSE(win32_dc_get_operation(dc, 4, &op));
  EXPECT_TRUE(DeleteDC(dc));
  EXPECT_EQ(win32_dc_operation_count(dc), -1);
}

TEST(GlobalMemory, MovableBlocksLockAndFree) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 16);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(GlobalSize(block), 16u);
  char *data = static_cast<char *>(GlobalLock(block));
  ASSERT_NE(data, nullptr);
  EXPECT_NE(static_cast<void *>(data), block) << "a movable block's handle is not its address";
  EXPECT_EQ(std::memcmp(data, std::string(16, '\0').data(), 16), 0);
  // The second lock gives the same address and raises the lock count to 2. The first unlock
  // answers TRUE because a lock remains; the second answers FALSE with a last error of 0, which
  // tells "now unlocked" from a failure.
  EXPECT_EQ(GlobalLock(block), data);
  EXPECT_TRUE(GlobalUnlock(block));
  EXPECT_FALSE(GlobalUnlock(block));
  EXPECT_EQ(GetLastError(), 0u);
  // GlobalFree answers null on success and the handle itself on failure, so the second call gives
  // the block back.
  EXPECT_EQ(GlobalFree(block), nullptr);
  EXPECT_EQ(GlobalFree(block), block) << "freed once";
  EXPECT_EQ(GlobalLock(block), nullptr);
}

TEST(Sound, NothingPlaysButAnswersAreTrue) {
  // The counters run for the whole process, so the checks compare with a starting value. Both
  // calls count, the one that answers FALSE as well.
  int sounds = win32_sound_count();
  EXPECT_FALSE(PlaySoundA("C:\\no\\such\\file.wav", nullptr, SND_FILENAME | SND_ASYNC | SND_APPLICATION));
  EXPECT_TRUE(PlaySoundA("C:\\", nullptr, SND_FILENAME | SND_ASYNC));
  char name[32];
  DWORD flags = 0;
  win32_last_sound(name, sizeof name, &flags);
  EXPECT_STREQ(name, "C:\\");
  EXPECT_EQ(flags, static_cast<DWORD>(SND_FILENAME | SND_ASYNC));
  EXPECT_EQ(win32_sound_count(), sounds + 2);
  int beeps = win32_beep_count();
  EXPECT_TRUE(MessageBeep(MB_DEFAULT_BEEP));
  EXPECT_EQ(win32_beep_count(), beeps + 1);
}

}  // namespace
