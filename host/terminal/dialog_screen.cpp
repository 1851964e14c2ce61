#include <curses.h>

#include <cstring>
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

void draw(HWND dialog, const std::string &title) {
  win32_render_view view = {cell_width, cell_height, -1, -1, -1, -1, -1, -1};
  char probe[1];
  std::string picture(win32_render_window_view(dialog, &view, probe, sizeof probe) + 1, '\0');
  win32_render_window_view(dialog, &view, picture.data(), picture.size());
  picture.resize(std::strlen(picture.c_str()));
  picture_marks marks;
  marks.keep_row = view.caret_row >= 0 ? view.caret_row : view.focus_row0;
  marks.keep_column = view.caret_column >= 0 ? view.caret_column : view.focus_column0;
  marks.cursor_row = view.caret_row;
  marks.cursor_column = view.caret_column;
  if (view.caret_row < 0) {  // a focused button or field shows in reverse
    marks.row0 = view.focus_row0, marks.col0 = view.focus_column0;
    marks.row1 = view.focus_row1, marks.col1 = view.focus_column1;
  }
  draw_picture(picture, marks, title, help);
}

// What a key does to the dialog, through the drive calls.
void act(HWND dialog, int key) {
  int id = 0;
  switch (key) {
    case 19: win32_drive_click(dialog, IDOK); return;  // Ctrl-S
    case 27: win32_drive_key(dialog, VK_ESCAPE, FALSE); return;
    case '\t': win32_drive_key(dialog, VK_TAB, FALSE); return;
    case KEY_BTAB: win32_drive_key(dialog, VK_TAB, TRUE); return;
    case '\r':
    case '\n':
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
    case KEY_BACKSPACE:
    case 127:
    case 8:
      if (focus_is("EDIT", dialog, &id)) win32_drive_type(dialog, id, "\b");
      return;
    default: break;
  }
  if (key == ' ' && focus_is("BUTTON", dialog, &id)) {
    win32_drive_click(dialog, id);
    return;
  }
  // Characters, and Ctrl-X, Ctrl-C and Ctrl-V, which the edit control takes
  // as cut, copy and paste.
  bool character = (key >= 32 && key < 256) || key == 24 || key == 3 || key == 22;
  if (character && focus_is("EDIT", dialog, &id)) {
    char typed[2] = {static_cast<char>(key), '\0'};
    win32_drive_type(dialog, id, typed);
  }
}

}  // namespace

void run_dialog_screen(HWND dialog, const std::string &subject, bool (*done)()) {
  char caption[128] = "";
  GetWindowTextA(dialog, caption, sizeof caption);
  std::string title = subject.empty() ? caption : std::string(caption) + ": " + subject;
  while (!done()) {
    while (box_waiting()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    int key;
    {
      std::lock_guard<std::mutex> guard(screen_lock());
      if (!IsWindow(dialog)) return;
      draw(dialog, title);
      key = getch();
    }
    if (key != ERR && key != KEY_RESIZE) act(dialog, key);
  }
}

}  // namespace terminal
