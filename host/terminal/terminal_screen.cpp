#include "host/terminal/terminal_screen.h"

#include <curses.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <vector>

namespace terminal {

namespace {
std::atomic<int> waiting_boxes{0};
bool started = false;

std::vector<std::string> rows_of(const std::string &picture) {
  std::vector<std::string> rows;
  size_t from = 0;
  while (from < picture.size()) {
    size_t end = picture.find('\n', from);
    if (end == std::string::npos) end = picture.size();
    rows.push_back(picture.substr(from, end - from));
    from = end + 1;
  }
  return rows;
}

// How far to shift a picture of `length` cells on a screen of `room` so
// that cell `keep` is on it.
int shift_for(int keep, int length, int room) {
  if (length <= room || keep < 0) return 0;
  return std::clamp(keep - room / 2, 0, length - room);
}
}  // namespace

std::mutex &screen_lock() {
  static std::mutex lock;
  return lock;
}

bool box_waiting() { return waiting_boxes.load() > 0; }

box_wait_mark::box_wait_mark() { ++waiting_boxes; }
box_wait_mark::~box_wait_mark() { --waiting_boxes; }

bool screen_start(std::string *problem) {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    *problem = "standard input and output must be a terminal";
    return false;
  }
  std::lock_guard<std::mutex> guard(screen_lock());
  if (!initscr()) {
    *problem = "the terminal cannot be used (is TERM set?)";
    return false;
  }
  started = true;
  raw();  // Ctrl-S and Ctrl-C arrive as keys
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  set_escdelay(25);
  timeout(200);
  return true;
}

void screen_end() {
  std::lock_guard<std::mutex> guard(screen_lock());
  if (!started) return;
  endwin();
  started = false;
}

namespace {
// text centred over row of a picture `width` cells wide, as " text ".
void overlay(int row, int width, const std::string &text) {
  if (text.empty() || row < 0) return;
  int room = std::min(width, COLS);
  std::string shown(1, ' ');
  shown.append(text).append(1, ' ');
  if (static_cast<int>(shown.size()) > room - 4) shown.resize(static_cast<size_t>(std::max(0, room - 4)));
  mvaddstr(row, std::max(0, (room - static_cast<int>(shown.size())) / 2), shown.c_str());
}
}  // namespace

void draw_picture(const std::string &picture, const picture_marks &marks, const std::string &title,
                  const std::string &help) {
  std::vector<std::string> rows = rows_of(picture);
  int width = 0;
  for (const std::string &row : rows) width = std::max(width, static_cast<int>(row.size()));
  int lines = LINES, columns = COLS;
  int top = shift_for(marks.keep_row, static_cast<int>(rows.size()), lines);
  int left = shift_for(marks.keep_column, width, columns);
  erase();
  for (int r = 0; r < lines && top + r < static_cast<int>(rows.size()); ++r) {
    const std::string &row = rows[static_cast<size_t>(top + r)];
    for (int c = 0; c < columns && left + c < static_cast<int>(row.size()); ++c) {
      int pr = top + r, pc = left + c;
      bool marked = pr >= marks.row0 && pr <= marks.row1 && pc >= marks.col0 && pc <= marks.col1 && marks.row0 >= 0;
      mvaddch(r, c, static_cast<unsigned char>(row[static_cast<size_t>(pc)]) | (marked ? A_REVERSE : 0));
    }
  }
  if (top == 0) overlay(0, width, title);
  overlay(std::min(static_cast<int>(rows.size()), lines) - 1, width, help);
  int cursor_row = marks.cursor_row - top, cursor_column = marks.cursor_column - left;
  if (marks.cursor_row >= 0 && cursor_row >= 0 && cursor_row < lines && cursor_column >= 0 && cursor_column < columns) {
    curs_set(1);
    move(cursor_row, cursor_column);
  } else {
    curs_set(0);
  }
  refresh();
}

}  // namespace terminal
