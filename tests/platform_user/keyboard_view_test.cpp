// What a front end that shows dialogs to a person relies on: keys (the
// edit control's caret keys, the dialog's Tab, Enter and Escape), the
// picture that follows the caret, and message boxes a person answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "win32.h"

namespace {

constexpr DWORD push = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;
constexpr int editor_id = 100, field_id = 101, hidden_id = 60, disabled_id = 61, more_id = 50;
// The order of the items is the Tab order the tests expect. Hidden lacks WS_VISIBLE and Off
// carries WS_DISABLED, yet both are tab stops, so only their state can make Tab pass them by.
// ES_WANTRETURN on the first edit keeps Enter in the editor; the one-line field leaves it to the
// dialog.
const win32_dialog_item keyboard_items[] = {
    {"EDIT", "", editor_id,
     WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_MULTILINE | ES_AUTOHSCROLL | ES_WANTRETURN, 0, 4, 4, 100, 40},
    {"EDIT", "", field_id, WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 0, 4, 48, 100, 12},
    {"BUTTON", "OK", IDOK, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 4, 64, 40, 14},
    {"BUTTON", "Hidden", hidden_id, WS_CHILD | WS_TABSTOP | BS_PUSHBUTTON, 0, 50, 64, 40, 14},
    {"BUTTON", "Off", disabled_id, push | WS_DISABLED, 0, 50, 64, 40, 14},
    {"BUTTON", "Cancel", IDCANCEL, push, 0, 96, 64, 40, 14},
    {"BUTTON", "More", more_id, push, 0, 140, 64, 40, 14},
};
const win32_dialog_template keyboard_template = {
    "KEYS", WS_POPUP | WS_CAPTION | DS_SETFONT, 0, 10, 10, 190, 84, nullptr, "Keys", "MS Sans Serif", 8,
    keyboard_items, sizeof(keyboard_items) / sizeof(keyboard_items[0]),
};

// TRUE for WM_INITDIALOG lets the dialog put the focus on its first tab stop, the editor. The
// dialog ends with the id of the button pressed, so a test can tell from the result which button
// it was.
INT_PTR CALLBACK keys_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
  if (message == WM_INITDIALOG) return TRUE;
  if (message == WM_COMMAND && HIWORD(wparam) == BN_CLICKED) {
    int id = LOWORD(wparam);
    if (id == IDOK || id == IDCANCEL || id == more_id) EndDialog(dialog, id);
    return TRUE;
  }
  return FALSE;
}

// DialogBoxIndirectParamA blocks this thread until the dialog ends, so the person's actions run on
// a second thread that waits for the dialog to appear. The join comes before the return because
// that thread uses the person callable by reference.
template <typename Person>
INT_PTR run_keys_dialog(Person person) {
  std::thread other([&] {
    HWND dialog = win32_wait_for_dialog(nullptr, 5000);
    EXPECT_NE(dialog, nullptr);
    if (dialog) person(dialog);
    // Ends whatever dialog is still open, or the modal call would never return. This also covers a
    // failed ASSERT in the person callable, which leaves only that callable. The result is then
    // -2, which matches no button, so the caller's check on the result fails too.
    for (HWND left; (left = win32_wait_for_dialog(nullptr, 0));) EndDialog(left, -2);
  });
  INT_PTR result = DialogBoxIndirectParamA(nullptr, &keyboard_template, nullptr, keys_proc, 0);
  other.join();
  return result;
}

// Returns the start and writes the end through the pointer. Equal values mean a bare caret with
// nothing selected, which is how the key tests read the caret's place.
DWORD selection_of(HWND edit, DWORD *end) {
  DWORD start = 0;
  SendMessageA(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(end));
  return start;
}

std::string text_of(HWND window) {
  std::string text(static_cast<size_t>(GetWindowTextLengthA(window)) + 1, '\0');
  text.resize(static_cast<size_t>(GetWindowTextA(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

TEST(EditKeys, CaretKeysAndDelete) {
  HWND parent = CreateWindowExA(0, "#32770", "", WS_POPUP, 0, 0, 300, 200, nullptr, nullptr, nullptr, nullptr);
  // 42 pixels of the system font's 16-pixel lines: a page is one line.
  HWND edit = CreateWindowExA(0, "EDIT", "", WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_AUTOHSCROLL, 0, 0, 200, 42,
                              parent, nullptr, nullptr, nullptr);
  // CR LF counts as two positions but is crossed in one step. The last line is 9 characters long,
  // so the text ends at 23.
  const char text[] = "abcdef\r\nxy\r\n\r\nlast line";  // lines start at 0, 8, 12, 14
  struct key_case {
    const char *what;
    DWORD caret;
    UINT key;
    DWORD caret_after;
    const char *text_after;  // null: unchanged
  };
  // Down from 5 is column 5 of the first line; "xy" has two columns, so the caret stops at its
  // end, 10. Page Down from column 2 reaches 8 + 2 = 10, just one line further. Page Up from 16,
  // column 2 of the last line, lands on the empty line at 12.
  const key_case cases[] = {
      {"left over a line end", 8, VK_LEFT, 6, nullptr},
      {"left at the start", 0, VK_LEFT, 0, nullptr},
      {"right over a line end", 6, VK_RIGHT, 8, nullptr},
      {"right at the end", 23, VK_RIGHT, 23, nullptr},
      {"down keeps the column, cut to a shorter line", 5, VK_DOWN, 10, nullptr},
      {"down to an empty line", 9, VK_DOWN, 12, nullptr},
      {"up from the last line", 20, VK_UP, 12, nullptr},
      {"up on the first line stays", 3, VK_UP, 3, nullptr},
      {"home", 10, VK_HOME, 8, nullptr},
      {"end", 8, VK_END, 10, nullptr},
      {"page down", 2, VK_NEXT, 10, nullptr},
      {"page up", 16, VK_PRIOR, 12, nullptr},
      {"delete a character", 0, VK_DELETE, 0, "bcdef\r\nxy\r\n\r\nlast line"},
      {"delete a line end whole", 6, VK_DELETE, 6, "abcdefxy\r\n\r\nlast line"},
      {"delete at the end", 23, VK_DELETE, 23, nullptr},
  };
  for (const key_case &c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from the full text again, as some of them delete from it. The caret is set
    // after the text, since new text would not leave it where a case needs it.
    SetWindowTextA(edit, text);
    SendMessageA(edit, EM_SETSEL, c.caret, c.caret);
    SendMessageA(edit, WM_KEYDOWN, c.key, 0);
    DWORD end = 0;
    DWORD start = selection_of(edit, &end);
    EXPECT_EQ(start, c.caret_after);
    EXPECT_EQ(end, c.caret_after);
    EXPECT_EQ(text_of(edit), c.text_after ? c.text_after : text);
  }
  // A selection: Left goes to its start, Delete removes it.
  SetWindowTextA(edit, text);
  SendMessageA(edit, EM_SETSEL, 2, 5);
  // With a selection, Left only drops it and puts the caret at its start, 2; it does not go one
  // further to 1.
  SendMessageA(edit, WM_KEYDOWN, VK_LEFT, 0);
  DWORD end = 0;
  EXPECT_EQ(selection_of(edit, &end), 2u);
  EXPECT_EQ(end, 2u);
  SendMessageA(edit, EM_SETSEL, 2, 5);
  // Positions 2 to 5 hold "cde", so "abf" is left of the first line.
  SendMessageA(edit, WM_KEYDOWN, VK_DELETE, 0);
  EXPECT_EQ(text_of(edit), "abf\r\nxy\r\n\r\nlast line");
  DestroyWindow(parent);
}

TEST(EditKeys, CharactersAreWholeUtf8Sequences) {
  HWND parent = CreateWindowExA(0, "#32770", "", WS_POPUP, 0, 0, 300, 200, nullptr, nullptr, nullptr, nullptr);
  HWND edit = CreateWindowExA(0, "EDIT", "", WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_AUTOHSCROLL, 0, 0, 200, 42,
                              parent, nullptr, nullptr, nullptr);
  // a 0, é 1-2, € 3-5, CR LF 6-7; 日 8-10 (two cells), x 11, a stray byte
  // 12 (no UTF-8 sequence begins with 0xFF), CR LF 13-14; an empty line 15.
  const char text[] = "a\xC3\xA9\xE2\x82\xAC\r\n\xE6\x97\xA5x\xFF\r\n";
  struct key_case {
    const char *what;
    DWORD caret;
    UINT message;
    WPARAM key;
    DWORD caret_after;
    const char *text_after;  // null: unchanged
  };
  // Up and Down keep the column in cells, not bytes. Caret 3 stands after a and é, two cells in; 日
  // fills two cells of the next line, so Down lands behind it at 11. Caret 1 is one cell in, the
  // middle of 日, and stops before it at 8. The End case starts at 9, between the bytes of 日, and
  // still reaches the line's end at 13.
  const key_case cases[] = {
      {"right over a two-byte character", 1, WM_KEYDOWN, VK_RIGHT, 3, nullptr},
      {"right over a three-byte character", 3, WM_KEYDOWN, VK_RIGHT, 6, nullptr},
      {"left over a three-byte character", 6, WM_KEYDOWN, VK_LEFT, 3, nullptr},
      {"left over a two-byte character", 3, WM_KEYDOWN, VK_LEFT, 1, nullptr},
      {"left over a stray byte", 13, WM_KEYDOWN, VK_LEFT, 12, nullptr},
      {"right over a stray byte", 12, WM_KEYDOWN, VK_RIGHT, 13, nullptr},
      {"delete a three-byte character", 3, WM_KEYDOWN, VK_DELETE, 3, "a\xC3\xA9\r\n\xE6\x97\xA5x\xFF\r\n"},
      {"delete a stray byte alone", 12, WM_KEYDOWN, VK_DELETE, 12, "a\xC3\xA9\xE2\x82\xAC\r\n\xE6\x97\xA5x\r\n"},
      {"backspace a three-byte character", 6, WM_CHAR, '\b', 3, "a\xC3\xA9\r\n\xE6\x97\xA5x\xFF\r\n"},
      {"backspace a wide character", 11, WM_CHAR, '\b', 8, "a\xC3\xA9\xE2\x82\xAC\r\nx\xFF\r\n"},
      {"backspace the byte after a character", 13, WM_CHAR, '\b', 12, "a\xC3\xA9\xE2\x82\xAC\r\n\xE6\x97\xA5x\r\n"},
      {"down keeps the cell column: after the wide character", 3, WM_KEYDOWN, VK_DOWN, 11, nullptr},
      {"down into the middle of a wide character stops before it", 1, WM_KEYDOWN, VK_DOWN, 8, nullptr},
      {"up keeps the cell column", 11, WM_KEYDOWN, VK_UP, 3, nullptr},
      {"up from the empty last line", 15, WM_KEYDOWN, VK_UP, 8, nullptr},
      {"end of a line with a stray byte", 9, WM_KEYDOWN, VK_END, 13, nullptr},
      {"home", 12, WM_KEYDOWN, VK_HOME, 8, nullptr},
  };
  for (const key_case &c : cases) {
    SCOPED_TRACE(c.what);
    SetWindowTextA(edit, text);
    SendMessageA(edit, EM_SETSEL, c.caret, c.caret);
    SendMessageA(edit, c.message, c.key, 0);
    DWORD end = 0;
    DWORD start = selection_of(edit, &end);
    EXPECT_EQ(start, c.caret_after);
    EXPECT_EQ(end, c.caret_after);
    EXPECT_EQ(text_of(edit), c.text_after ? c.text_after : text);
  }
  // Typed bytes are kept as they come, a stray one too.
  SetWindowTextA(edit, "");
  // Each byte is sent as a message of its own. Going through unsigned char keeps bytes above 0x7F
  // from being sign-extended into a huge WPARAM.
  for (unsigned char c : std::string("\xC3\xB1\xE9!")) SendMessageA(edit, WM_CHAR, c, 0);
  EXPECT_EQ(text_of(edit), "\xC3\xB1\xE9!");
  DestroyWindow(parent);
}

TEST(EditKeys, CraftedBytesRightThenLeftStopAtTheSamePlaces) {
  HWND parent = CreateWindowExA(0, "#32770", "", WS_POPUP, 0, 0, 300, 200, nullptr, nullptr, nullptr, nullptr);
  HWND edit = CreateWindowExA(0, "EDIT", "", WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_AUTOHSCROLL, 0, 0, 200, 42,
                              parent, nullptr, nullptr, nullptr);
  struct bytes_case {
    const char *what;
    std::string text;
    std::vector<DWORD> stops;  // where Right stops, from 0 to the end
  };
  // Bytes that form no valid UTF-8 sequence are crossed one at a time, while a valid sequence or a
  // CR LF pair is one step. So "\xE2\r\nx" stops at 1 after the lone lead byte, at 3 after the
  // line end and at 4 after the x. The surrogate stops at each of its three bytes; the last code
  // point, one below the case that is out of range, goes from 0 straight to 4.
  const bytes_case cases[] = {
      {"a sequence cut short at the end", "a\xE2\x82", {0, 1, 2, 3}},
      {"a sequence cut short by a line end", "\xE2\r\nx", {0, 1, 3, 4}},
      {"an overlong slash", "\xC0\xAF/", {0, 1, 2, 3}},
      {"a surrogate", "\xED\xA0\x80", {0, 1, 2, 3}},
      {"past U+10FFFF", "\xF4\x90\x80\x80", {0, 1, 2, 3, 4}},
      {"the last code point", "\xF4\x8F\xBF\xBF", {0, 4}},
      {"a lone continuation, then a character", "\x80\xE2\x82\xAC", {0, 1, 4}},
      {"a character, then a lone continuation", "\xE2\x82\xAC\x80", {0, 3, 4}},
      {"a lead byte before a character", "\xE2\xC3\xA9", {0, 1, 3}},
      {"four bytes, then a bare LF and CR", "\xF0\x9F\x98\x80\n\r", {0, 4, 5, 6}},
  };
  for (const bytes_case &c : cases) {
    SCOPED_TRACE(c.what);
    SetWindowTextA(edit, c.text.c_str());
    SendMessageA(edit, EM_SETSEL, 0, 0);
    std::vector<DWORD> right = {0};
    // A text of n bytes allows at most n moves, plus one more key that finds the caret at the end.
    // The limit keeps the test finite even if the caret never settled.
    for (size_t i = 0; i < c.text.size() + 1; ++i) {
      SendMessageA(edit, WM_KEYDOWN, VK_RIGHT, 0);
      DWORD end = 0;
      selection_of(edit, &end);
      // A caret that did not move marks the end of the text; the place is not added a second time.
      if (end == right.back()) break;
      right.push_back(end);
    }
    EXPECT_EQ(right, c.stops);
    // Left starts from where Right came to rest, with no new selection in between.
    std::vector<DWORD> left = {right.back()};
    for (size_t i = 0; i < c.text.size() + 1; ++i) {
      SendMessageA(edit, WM_KEYDOWN, VK_LEFT, 0);
      DWORD end = 0;
      selection_of(edit, &end);
      if (end == left.back()) break;
      left.push_back(end);
    }
    // The stops on the way back were gathered from the end to the start, so they are turned round
    // before the comparison.
    std::reverse(left.begin(), left.end());
    EXPECT_EQ(left, c.stops) << "Left stops where Right did";
    EXPECT_EQ(text_of(edit), c.text) << "moving changes no byte";
  }
  DestroyWindow(parent);
}

TEST(DialogKeys, TabOrderSkipsHiddenAndDisabledControls) {
  INT_PTR result = run_keys_dialog([](HWND dialog) {
    auto focus_id = [] { return GetDlgCtrlID(GetFocus()); };
    EXPECT_EQ(focus_id(), editor_id);
    // From the editor, Tab passes over Hidden and Off, and from More it wraps round to the editor.
    const int forward[] = {field_id, IDOK, IDCANCEL, more_id, editor_id};
    for (int expected : forward) {
      EXPECT_TRUE(win32_drive_key(dialog, VK_TAB, FALSE));
      EXPECT_EQ(focus_id(), expected);
    }
    // Shift+Tab wraps the other way, from the editor to More, and skips the same two controls
    // between Cancel and OK.
    const int backward[] = {more_id, IDCANCEL, IDOK};
    for (int expected : backward) {
      EXPECT_TRUE(win32_drive_key(dialog, VK_TAB, TRUE));
      EXPECT_EQ(focus_id(), expected);
    }
    win32_drive_key(dialog, VK_TAB, FALSE);  // Cancel
    // The result tells the two buttons apart: the focused one gives IDCANCEL, the default one
    // would have given IDOK.
    win32_drive_key(dialog, VK_RETURN, FALSE);  // presses the focused button, not the default one
  });
  EXPECT_EQ(result, IDCANCEL);
}

TEST(DialogKeys, EnterEscapeAndShiftSelection) {
  HWND editor = nullptr;
  std::string typed;
  DWORD selected_from = 0, selected_to = 0;
  INT_PTR result = run_keys_dialog([&](HWND dialog) {
    editor = GetDlgItem(dialog, editor_id);
    win32_drive_type(dialog, editor_id, "ab");
    win32_drive_key(dialog, VK_RETURN, FALSE);  // a line break: the editor wants Enter
    win32_drive_type(dialog, editor_id, "cd");
    // The text and the selection are copied out while the dialog is open, because the editor no
    // longer exists once the modal call has returned.
    typed = text_of(editor);
    // The text is "ab", CR LF, "cd", so Home on the second line goes to 4. Two Rights with Shift
    // held then stretch the selection to 6.
    win32_drive_key(dialog, VK_HOME, FALSE);
    win32_drive_key(dialog, VK_RIGHT, TRUE);
    win32_drive_key(dialog, VK_RIGHT, TRUE);
    selected_from = selection_of(editor, &selected_to);
    win32_drive_key(dialog, VK_TAB, FALSE);     // the one-line field
    // The field has no ES_WANTRETURN and is not a button, so Enter falls to the default button,
    // OK.
    win32_drive_key(dialog, VK_RETURN, FALSE);  // presses the default button
  });
  EXPECT_EQ(typed, "ab\r\ncd");
  EXPECT_EQ(selected_from, 4u);
  EXPECT_EQ(selected_to, 6u);
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(run_keys_dialog([](HWND dialog) { win32_drive_key(dialog, VK_ESCAPE, FALSE); }), IDCANCEL);
}

TEST(RenderView, EditLinesFollowTheCaretAndTheCaretCellIsReported) {
  INT_PTR result = run_keys_dialog([](HWND dialog) {
    std::string many;
    for (int i = 0; i < 30; ++i) many += "line " + std::to_string(i) + "\r\n";
    HWND editor = GetDlgItem(dialog, editor_id);
    SetWindowTextA(editor, many.c_str());
    win32_drive_select_text(dialog, editor_id, 0, 0);
    for (int i = 0; i < 20; ++i) win32_drive_key(dialog, VK_DOWN, FALSE);
    win32_drive_key(dialog, VK_END, FALSE);
    win32_render_view view = {6, 13, -1, -1, -1, -1, -1, -1};
    char picture[8192];
    win32_render_window_view(dialog, &view, picture, sizeof picture);
    std::string shown = picture;
    EXPECT_NE(shown.find("line 20"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("line 0\n"), std::string::npos) << "scrolled away\n" << shown;
    // The caret's cell holds nothing yet (it is after "line 20"), the cell
    // before it the last character.
    std::vector<std::string> rows;
    for (size_t from = 0, end; (end = shown.find('\n', from)) != std::string::npos; from = end + 1)
      rows.push_back(shown.substr(from, end - from));
    ASSERT_GE(view.caret_row, 0);
    ASSERT_LT(static_cast<size_t>(view.caret_row), rows.size());
    const std::string &row = rows[static_cast<size_t>(view.caret_row)];
    ASSERT_GT(view.caret_column, 0);
    EXPECT_EQ(row.substr(static_cast<size_t>(view.caret_column) - 7, 7), "line 20") << shown;
    EXPECT_EQ(view.focus_row0, 0);  // the editor's box, from the top
    // The old picture is the same as before: no scrolling without a view.
    win32_render_window(dialog, picture, sizeof picture);
    EXPECT_NE(std::string(picture).find("line 0"), std::string::npos);
    // A focused button: its cells, no caret.
    win32_drive_key(dialog, VK_TAB, FALSE);
    win32_drive_key(dialog, VK_TAB, FALSE);
    win32_render_window_view(dialog, &view, picture, sizeof picture);
    EXPECT_EQ(view.caret_row, -1);
    ASSERT_GE(view.focus_row0, 0);
    rows.clear();
    shown = picture;
    for (size_t from = 0, end; (end = shown.find('\n', from)) != std::string::npos; from = end + 1)
      rows.push_back(shown.substr(from, end - from));
    std::string cells;
    // Both ends of the focus box are inclusive, hence the <= and the + 1 in the width. The test on
    // the row count keeps the loop inside the picture.
    for (int r = view.focus_row0; r <= view.focus_row1 && static_cast<size_t>(r) < rows.size(); ++r)
      cells += rows[static_cast<size_t>(r)].substr(static_cast<size_t>(view.focus_column0),
                                                   static_cast<size_t>(view.focus_column1 - view.focus_column0 + 1));
    EXPECT_NE(cells.find("[ OK ]"), std::string::npos) << cells << "\n" << shown;
    win32_drive_click(dialog, IDCANCEL);
  });
  // IDCANCEL comes from the click at the end of the callable, so it also shows that no assertion
  // left the callable early.
  EXPECT_EQ(result, IDCANCEL);
}

// The rows of a picture, without their line ends.
std::vector<std::string> rows_of(const std::string &picture) {
  std::vector<std::string> rows;
  // A row counts only once its line end is found: "a\nb\n" gives "a" and "b", and anything after
  // the last line end is dropped.
  for (size_t from = 0, end; (end = picture.find('\n', from)) != std::string::npos; from = end + 1)
    rows.push_back(picture.substr(from, end - from));
  return rows;
}

TEST(RenderView, TextShowsAsItIsWideCharactersTakeTwoCells) {
  HWND parent = CreateWindowExA(0, "#32770", "", WS_POPUP, 0, 0, 300, 200, nullptr, nullptr, nullptr, nullptr);
  // 200 x 42 pixels are 50 x 7 cells of 4 x 6: a box with 48 cells inside.
  HWND edit = CreateWindowExA(0, "EDIT", "", WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_AUTOHSCROLL, 0, 0, 200, 42,
                              parent, nullptr, nullptr, nullptr);
  // The three lines cover valid characters of one and two cells, a stray byte followed by a letter
  // with a combining accent, and a tab.
  SetWindowTextA(edit, "\xC3\xB1\xE2\x82\xAC\xE6\x97\xA5x\r\ncaf\xE9 e\xCC\x81\r\n\tend");
  char buffer[4096];
  win32_render_window(parent, buffer, sizeof buffer);
  std::vector<std::string> rows = rows_of(buffer);
  ASSERT_GE(rows.size(), 4u) << buffer;
  // ñ € x one cell each, 日 two: 43 blanks to the frame.
  EXPECT_EQ(rows[1], "|\xC3\xB1\xE2\x82\xAC\xE6\x97\xA5x" + std::string(43, ' ') + "|") << buffer;
  // A stray byte shows as U+FFFD (the text keeps it); a combining accent
  // stays on its letter's cell.
  EXPECT_EQ(rows[2], "|caf\xEF\xBF\xBD e\xCC\x81" + std::string(42, ' ') + "|") << buffer;
  // The tab shows as a single blank: 1 cell for it, 3 for "end" and 44 blanks make the 48 inside
  // the frame. The first text line is in rows[1] because rows[0] is the top of the frame.
  EXPECT_EQ(rows[3], "| end" + std::string(44, ' ') + "|") << buffer;
  // The replacement character is in the picture only; the text still holds the stray byte and the
  // tab.
  EXPECT_EQ(text_of(edit), "\xC3\xB1\xE2\x82\xAC\xE6\x97\xA5x\r\ncaf\xE9 e\xCC\x81\r\n\tend");
  // A wide character cut by the frame is not half drawn over it.
  SetWindowTextA(edit, (std::string(47, 'a') + "\xE6\x97\xA5").c_str());
  win32_render_window(parent, buffer, sizeof buffer);
  rows = rows_of(buffer);
  ASSERT_GE(rows.size(), 2u) << buffer;
  EXPECT_EQ(rows[1], "|" + std::string(47, 'a') + " |") << buffer;
  DestroyWindow(parent);
}

TEST(RenderView, TheCaretCellCountsCellsNotBytes) {
  INT_PTR result = run_keys_dialog([](HWND dialog) {
    HWND editor = GetDlgItem(dialog, editor_id);
    // Three wide characters of three bytes each, then x: the caret after x
    // is 7 cells in, and 10 bytes.
    SetWindowTextA(editor, "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9Ex\r\nnext");
    // Three characters of 3 bytes and one x end at byte 10; in cells that is 3 * 2 + 1 = 7.
    win32_drive_select_text(dialog, editor_id, 10, 10);
    win32_render_view view = {6, 13, -1, -1, -1, -1, -1, -1};
    char picture[8192];
    win32_render_window_view(dialog, &view, picture, sizeof picture);
    // The focus box includes the editor's frame, so one more is taken off to count from the first
    // cell inside it. The row below is counted the same way.
    EXPECT_EQ(view.caret_column - view.focus_column0 - 1, 7) << picture;
    EXPECT_EQ(view.caret_row - view.focus_row0 - 1, 0) << picture;
    win32_drive_click(dialog, IDCANCEL);
  });
  EXPECT_EQ(result, IDCANCEL);
}

TEST(RenderView, AViewOfALongTextMovesOnlyAsFarAsTheCaretLeaves) {
  INT_PTR result = run_keys_dialog([](HWND dialog) {
    constexpr int count = 200000;
    std::string many;
    for (int i = 0; i < count; ++i) many += "line " + std::to_string(i) + "\r\n";
    HWND editor = GetDlgItem(dialog, editor_id);
    SetWindowTextA(editor, many.c_str());
    // The view and the picture are declared outside the lambda because the checks read both after
    // each drawing, and the same view goes into every call.
    win32_render_view view = {6, 13, -1, -1, -1, -1, -1, -1};
    char picture[8192];
    auto shown_lines = [&] {  // the line numbers in view, top first, and the caret's row among them
      win32_render_window_view(dialog, &view, picture, sizeof picture);
      std::vector<int> numbers;
      for (const std::string &row : rows_of(picture)) {
        size_t at = row.find("|line ");
        // The 6 skips "|line ", and stoi stops at the first character that is no digit, so the
        // blanks and the frame behind the number do no harm. A row without that prefix, such as
        // the empty last line, adds no number.
        if (at != std::string::npos) numbers.push_back(std::stoi(row.substr(at + 6)));
      }
      return numbers;
    };
    // To the start of line 150000: it becomes the last line in view.
    size_t at = many.find("line 150000\r\n");
    win32_drive_select_text(dialog, editor_id, static_cast<int>(at), static_cast<int>(at));
    std::vector<int> lines = shown_lines();
    ASSERT_GE(lines.size(), 2u) << picture;
    // The height in lines is measured from the picture instead of being fixed here. With 5 lines
    // in view, for example, they would run from 149996 to 150000, with the caret in row 4.
    int rows = static_cast<int>(lines.size());
    EXPECT_EQ(lines.back(), 150000) << picture;
    EXPECT_EQ(lines.front(), 150000 - rows + 1) << picture;
    EXPECT_EQ(view.caret_row - view.focus_row0 - 1, rows - 1) << picture;
    // Up inside the view: it stays; one line above it: it moves by one.
    for (int i = 0; i < rows - 1; ++i) win32_drive_key(dialog, VK_UP, FALSE);
    EXPECT_EQ(shown_lines().front(), 150000 - rows + 1) << picture;
    EXPECT_EQ(view.caret_row - view.focus_row0 - 1, 0) << picture;
    win32_drive_key(dialog, VK_UP, FALSE);
    lines = shown_lines();
    ASSERT_FALSE(lines.empty()) << picture;
    EXPECT_EQ(lines.front(), 150000 - rows) << picture;
    // To the end: the empty last line at the bottom.
    win32_drive_select_text(dialog, editor_id, static_cast<int>(many.size()), static_cast<int>(many.size()));
    lines = shown_lines();
    ASSERT_FALSE(lines.empty()) << picture;
    EXPECT_EQ(lines.back(), count - 1) << picture;
    // The empty line has no number, so it is not in the list. With 4 numbered lines in rows 0 to
    // 3, the caret is in row 4, which equals the list's size.
    EXPECT_EQ(view.caret_row - view.focus_row0 - 1, static_cast<int>(lines.size())) << "the caret under the last line";
    // Back to the top: the first line at the top.
    win32_drive_select_text(dialog, editor_id, 0, 0);
    lines = shown_lines();
    ASSERT_FALSE(lines.empty()) << picture;
    EXPECT_EQ(lines.front(), 0) << picture;
    win32_drive_click(dialog, IDCANCEL);
  });
  EXPECT_EQ(result, IDCANCEL);
}

// The hook is a plain function and cannot capture anything, so its answer and what it saw pass
// through these two variables.
int hook_answer = IDOK;
std::string hook_saw;
int answering_hook(HWND, const char *text, const char *caption, UINT) {
  hook_saw = std::string(caption) + ": " + text;
  return hook_answer;
}

TEST(MessageBoxes, DefaultButtonAndAFrontEndThatAnswers) {
  // Without a front end the default button is taken.
  EXPECT_EQ(MessageBoxA(nullptr, "Go on?", "Ask", MB_YESNO), IDYES);
  // MB_DEFBUTTON2 makes the second button the default, which is No here and Cancel in the next
  // call.
  EXPECT_EQ(MessageBoxA(nullptr, "Go on?", "Ask", MB_YESNO | MB_DEFBUTTON2), IDNO);
  EXPECT_EQ(MessageBoxA(nullptr, "Go on?", "Ask", MB_OKCANCEL | MB_DEFBUTTON2), IDCANCEL);
  // Null buffers of size zero ask for nothing but the running count of message boxes, the base for
  // the check further down.
  int before = win32_last_message_box(nullptr, 0, nullptr, 0);
  EXPECT_EQ(win32_set_message_box_hook(answering_hook), nullptr);
  hook_answer = IDNO;
  EXPECT_EQ(MessageBoxA(nullptr, "Save?", "Editor", MB_YESNO), IDNO) << "the person's answer";
  EXPECT_EQ(hook_saw, "Editor: Save?");
  // Setting a hook gives back the one before it, so this both checks that ours was in place and
  // takes it out, letting later message boxes use their default button again.
  EXPECT_EQ(win32_set_message_box_hook(nullptr), answering_hook);
  char text[32];
  EXPECT_EQ(win32_last_message_box(nullptr, 0, text, sizeof text), before + 1) << "counted either way";
  EXPECT_STREQ(text, "Save?");
}

}  // namespace
