#include <curses.h>

#include <climits>
#include <cstring>
#include <cwchar>
#include <string>
#include <thread>

#include "host/terminal/dialog_screen.h"
#include "host/terminal/terminal_screen.h"

namespace terminal {

namespace {

// One character cell per character of the editor's font ("Courier New"
// 14 is 6 x 14 pixels); the "FEDIT" dialog is then 80 x 24 cells.
constexpr int cell_width = 6;
constexpr int cell_height = 14;
constexpr char help[] = "Tab: next  Enter: press  Shift-arrows: select  Ctrl-S: OK  Esc: Cancel";

bool focus_is(const char *class_name, HWND dialog, int *id) {
  HWND focus = GetFocus();
  if (!focus || GetParent(focus) != dialog) return false;
  char name[16] = "";
  GetClassNameA(focus, name, sizeof name);
  *id = GetDlgCtrlID(focus);
  return !strcasecmp(name, class_name);
}

// What the screen shows of a dialog; drawn again only when it changes.
struct shown_dialog {
  std::string picture;
  picture_marks marks;
  int lines = 0, columns = 0;
  unsigned boxes_gone = 0;
  bool operator==(const shown_dialog &) const = default;
};

// The dialog's picture now, rendered once (a second time only when the
// picture outgrew the first guess at its size).
shown_dialog picture_of(HWND dialog) {
  shown_dialog shown;
  win32_render_view view = {cell_width, cell_height, -1, -1, -1, -1, -1, -1};
  shown.picture.resize(16384);
  for (;;) {
    size_t length = win32_render_window_view(dialog, &view, shown.picture.data(), shown.picture.size());
    if (length < shown.picture.size()) {
      shown.picture.resize(length);
      break;
    }
    shown.picture.resize(length + 1);
  }
  picture_marks &marks = shown.marks;
  marks.keep_row = view.caret_row >= 0 ? view.caret_row : view.focus_row0;
  marks.keep_column = view.caret_column >= 0 ? view.caret_column : view.focus_column0;
  marks.cursor_row = view.caret_row;
  marks.cursor_column = view.caret_column;
  if (view.caret_row < 0) {  // a focused button or field shows in reverse
    marks.row0 = view.focus_row0, marks.col0 = view.focus_column0;
    marks.row1 = view.focus_row1, marks.col1 = view.focus_column1;
  }
  return shown;
}

void press_backspace(HWND dialog) {
  int id = 0;
  if (focus_is("EDIT", dialog, &id)) win32_drive_type(dialog, id, "\b");
}

// What a function key (KEY_...) does to the dialog, through the drive calls.
void act_on_key(HWND dialog, int key) {
  switch (key) {
    case KEY_BTAB: win32_drive_key(dialog, VK_TAB, TRUE); return;
    case KEY_ENTER: win32_drive_key(dialog, VK_RETURN, FALSE); return;
    case KEY_LEFT: win32_drive_key(dialog, VK_LEFT, FALSE); return;
    case KEY_RIGHT: win32_drive_key(dialog, VK_RIGHT, FALSE); return;
    case KEY_UP: win32_drive_key(dialog, VK_UP, FALSE); return;
    case KEY_DOWN: win32_drive_key(dialog, VK_DOWN, FALSE); return;
    case KEY_HOME: win32_drive_key(dialog, VK_HOME, FALSE); return;
    case KEY_END: win32_drive_key(dialog, VK_END, FALSE); return;
    case KEY_PPAGE: win32_drive_key(dialog, VK_PRIOR, FALSE); return;
    case KEY_NPAGE: win32_drive_key(dialog, VK_NEXT, FALSE); return;
    case KEY_DC: win32_drive_key(dialog, VK_DELETE, FALSE); return;
    // With Shift: the selection grows.
    case KEY_SLEFT: win32_drive_key(dialog, VK_LEFT, TRUE); return;
    case KEY_SRIGHT: win32_drive_key(dialog, VK_RIGHT, TRUE); return;
    case KEY_SR: win32_drive_key(dialog, VK_UP, TRUE); return;
    case KEY_SF: win32_drive_key(dialog, VK_DOWN, TRUE); return;
    case KEY_SHOME: win32_drive_key(dialog, VK_HOME, TRUE); return;
    case KEY_SEND: win32_drive_key(dialog, VK_END, TRUE); return;
    case KEY_BACKSPACE: press_backspace(dialog); return;
    default: return;
  }
}

// What a character typed does: the control characters of the keys above,
// a blank presses a focused button, and anything else from a blank on is
// typed into a focused edit control as its UTF-8 bytes. Ctrl-X, Ctrl-C and
// Ctrl-V go to the edit control too, which takes them as cut, copy and
// paste.
void act_on_character(HWND dialog, wchar_t c) {
  int id = 0;
  switch (c) {
    case 19: win32_drive_click(dialog, IDOK); return;  // Ctrl-S
    case 27: win32_drive_key(dialog, VK_ESCAPE, FALSE); return;
    case '\t': win32_drive_key(dialog, VK_TAB, FALSE); return;
    case '\r':
    case '\n': win32_drive_key(dialog, VK_RETURN, FALSE); return;
    case 127:
    case 8: press_backspace(dialog); return;
    default: break;
  }
  if (c == ' ' && focus_is("BUTTON", dialog, &id)) {
    win32_drive_click(dialog, id);
    return;
  }
  bool character = c >= 32 || c == 24 || c == 3 || c == 22;
  if (!character || !focus_is("EDIT", dialog, &id)) return;
  char typed[MB_LEN_MAX + 1] = "";
  std::mbstate_t state{};
  size_t length = std::wcrtomb(typed, c, &state);
  if (length == static_cast<size_t>(-1)) return;  // no character of the locale
  typed[length] = '\0';
  win32_drive_type(dialog, id, typed);
}

}  // namespace

void run_dialog_screen(HWND dialog, const std::string &subject, bool (*done)()) {
  char caption[128] = "";
  GetWindowTextA(dialog, caption, sizeof caption);
  std::string title = subject.empty() ? caption : std::string(caption) + ": " + subject;
  shown_dialog on_screen;
  bool drawn = false;
  while (!done()) {
    while (box_waiting()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    wint_t key = 0;
    int got;
    {
      std::lock_guard<std::mutex> guard(screen_lock());
      if (!IsWindow(dialog)) return;
      shown_dialog now = picture_of(dialog);
      now.lines = LINES, now.columns = COLS;
      now.boxes_gone = boxes_gone_count();
      if (!drawn || !(now == on_screen)) {
        draw_picture(now.picture, now.marks, title, help);
        on_screen = std::move(now);
        drawn = true;
      }
      got = get_wch(&key);
    }
    if (got == KEY_CODE_YES && key != KEY_RESIZE) act_on_key(dialog, static_cast<int>(key));
    else if (got == OK) act_on_character(dialog, static_cast<wchar_t>(key));
  }
}

}  // namespace terminal
