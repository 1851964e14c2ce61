// MessageBoxA in the terminal: a box over the screen that waits for a
// button, registered with the window layer while a front end runs.
#include <curses.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "host/terminal/terminal_screen.h"
#include "win32.h"

namespace terminal {

namespace {

// Guards last_text alone. It is separate from the screen lock, which an open box holds until it is
// answered, so last_box_text() never waits for a key.
std::mutex last_lock;
std::string last_text;

struct button {
  const char *label;
  int answer;
  int key;  // a letter that presses it
};

// Order matters: Escape answers with the last button, and MB_DEFBUTTON2 starts on the second.
// Types not listed get a lone OK.
std::vector<button> buttons_of(UINT type) {
  switch (type & 0x0F) {
    case MB_YESNO: return {{"Yes", IDYES, 'y'}, {"No", IDNO, 'n'}};
    case MB_OKCANCEL: return {{"OK", IDOK, 'o'}, {"Cancel", IDCANCEL, 'c'}};
    default: return {{"OK", IDOK, 'o'}};
  }
}

// The text cut into lines of at most width screen cells, at blanks where
// there are any, never inside a character.
std::vector<std::string> wrapped(const std::string &text, size_t width) {
  std::vector<std::string> cells = cells_of(text);
  auto joined = [&](size_t from, size_t to) {
    std::string line;
    for (size_t c = from; c < to; ++c) line += cells[c];
    return line;
  };
  std::vector<std::string> lines;
  size_t from = 0;
  // More than width cells remain here, so cells[cut] exists and from never passes the end, which
  // keeps the unsigned subtraction from wrapping.
  while (cells.size() - from > width) {
    size_t cut = from + width;
    if (cells[cut].empty()) --cut;  // the right half of a wide character stays with it
    // With width 5, "ab cdefg" starts at cut 5 (the e) and goes back to the blank at 2, giving
    // "ab" and then "cdefg". A blank at from itself does not count, as it would give an empty
    // line; a longer word is split at the width.
    size_t blank = cut;
    while (blank > from && cells[blank] != " ") --blank;
    if (blank > from) cut = blank;
    lines.push_back(joined(from, cut));
    from = cells[cut] == " " ? cut + 1 : cut;
  }
  lines.push_back(joined(from, cells.size()));
  return lines;
}

int cell_count(const std::string &text) { return static_cast<int>(cells_of(text).size()); }

void draw_box(const std::string &caption, const std::vector<std::string> &lines, const std::vector<button> &buttons,
              size_t focus) {
  int inner = 0;
  for (const std::string &line : lines) inner = std::max(inner, cell_count(line));
  std::string row_of_buttons;
  std::vector<int> starts;
  for (const button &b : buttons) {
    if (!row_of_buttons.empty()) row_of_buttons += "  ";
    starts.push_back(static_cast<int>(row_of_buttons.size()));
    row_of_buttons += std::string("[ ") + b.label + " ]";
  }
  // Byte length serves for the buttons because their labels are ASCII; caption and text need
  // cell_count().
  inner = std::max({inner, static_cast<int>(row_of_buttons.size()), cell_count(caption) + 4});
  // The four extra rows are two borders, an empty row and the button row.
  int height = static_cast<int>(lines.size()) + 4, width = inner + 4;
  int top = std::max(0, (LINES - height) / 2), left = std::max(0, (COLS - width) / 2);
  for (int r = 0; r < height; ++r) {
    bool edge = r == 0 || r == height - 1;
    std::string row(static_cast<size_t>(width), edge ? '-' : ' ');
    row.front() = row.back() = edge ? '+' : '|';
    mvaddstr(top + r, left, row.c_str());
  }
  std::string title(1, ' ');
  title.append(caption).append(1, ' ');
  mvaddstr(top, left + 2, title.c_str());
  for (size_t i = 0; i < lines.size(); ++i) mvaddstr(top + 1 + static_cast<int>(i), left + 2, lines[i].c_str());
  int buttons_left = left + (width - static_cast<int>(row_of_buttons.size())) / 2;
  for (size_t i = 0; i < buttons.size(); ++i) {
    std::string label = std::string("[ ") + buttons[i].label + " ]";
    if (i == focus) attron(A_REVERSE);
    mvaddstr(top + height - 2, buttons_left + starts[i], label.c_str());
    if (i == focus) attroff(A_REVERSE);
  }
  curs_set(0);
  refresh();
}

int terminal_message_box(HWND, const char *text, const char *caption, UINT type) {
  {
    std::lock_guard<std::mutex> guard(last_lock);
    last_text = text;
  }
  std::vector<button> buttons = buttons_of(type);
  size_t focus = (type & 0xF00) == MB_DEFBUTTON2 && buttons.size() > 1 ? 1 : 0;
  // Clamped before the cast, since COLS - 8 can be negative. 80 columns give 70, 60 give 52.
  size_t width = static_cast<size_t>(std::clamp(COLS - 8, 20, 70));
  std::vector<std::string> lines = wrapped(text, width);
  // Declared before the screen lock, so it exists while this thread waits for the lock and goes
  // only after the release. run_dialog_screen holds off while box_waiting() is true.
  box_wait_mark mark;
  std::lock_guard<std::mutex> screen(screen_lock());
  for (;;) {
    draw_box(caption, lines, buttons, focus);
    int key = getch();
    // Drawing again centres the box for the current LINES and COLS; the text keeps its first
    // wrapping.
    if (key == ERR || key == KEY_RESIZE) continue;
    // Adding size - 1 before the modulo steps back without going below zero.
    if (key == '\t' || key == KEY_RIGHT || key == KEY_BTAB || key == KEY_LEFT)
      focus = (focus + (key == KEY_BTAB || key == KEY_LEFT ? buttons.size() - 1 : 1)) % buttons.size();
    else if (key == '\r' || key == '\n' || key == KEY_ENTER || key == ' ')
      return buttons[focus].answer;
    else if (key == 27)  // Escape: the last button, the one that does nothing (No, Cancel, OK)
      return buttons.back().answer;
    else
      for (const button &b : buttons)
        if (key == b.key || key == b.key - 'a' + 'A') return b.answer;
  }
}

}  // namespace

// host_edit_command sets the hook once the screen is up and clears it after joining the editor
// thread, before the screen ends.
void message_boxes_start() { win32_set_message_box_hook(terminal_message_box); }
void message_boxes_end() { win32_set_message_box_hook(nullptr); }

std::string last_box_text() {
  std::lock_guard<std::mutex> guard(last_lock);
  return last_text;
}

}  // namespace terminal
