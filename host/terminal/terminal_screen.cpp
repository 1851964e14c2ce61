#include "host/terminal/terminal_screen.h"

#include <curses.h>
#include <langinfo.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <clocale>
#include <cstring>
#include <cwchar>
#include <vector>

namespace terminal {

namespace {
std::atomic<int> waiting_boxes{0};
std::atomic<unsigned> boxes_gone{0};
bool started = false;

// The terminal is read and written in characters of the user's locale;
// the pictures are UTF-8, so a locale of another character set gives way
// to C.UTF-8. Only the character type is set: numbers and messages the
// module writes keep the C locale's form.
void set_character_locale() {
  std::setlocale(LC_CTYPE, "");
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
}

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
box_wait_mark::~box_wait_mark() {
  ++boxes_gone;
  --waiting_boxes;
}
unsigned boxes_gone_count() { return boxes_gone.load(); }

std::vector<std::string> cells_of(const std::string &row) {
  std::vector<std::string> cells;
  std::mbstate_t state{};
  for (size_t at = 0; at < row.size();) {
    wchar_t c = 0;
    size_t length = std::mbrtowc(&c, row.data() + at, row.size() - at, &state);
    if (length == 0 || length > row.size() - at) {  // a byte no character begins with
      state = std::mbstate_t{};
      cells.emplace_back("?");
      ++at;
      continue;
    }
    int width = wcwidth(c);
    std::string bytes = width < 0 ? std::string("?") : row.substr(at, length);
    at += length;
    if (width == 0 && !cells.empty()) {
      for (size_t i = cells.size(); i-- > 0;)
        if (!cells[i].empty()) {
          cells[i] += bytes;
          break;
        }
      continue;
    }
    cells.push_back(std::move(bytes));
    if (width == 2) cells.emplace_back();
  }
  return cells;
}

bool screen_start(std::string *problem) {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    *problem = "standard input and output must be a terminal";
    return false;
  }
  std::lock_guard<std::mutex> guard(screen_lock());
  set_character_locale();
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
// Cells from..from+count of a row, drawn at (screen_row, 0): half of a
// glyph of two cells cut at either edge shows as a blank.
void draw_cells(int screen_row, const std::vector<std::string> &cells, int from, int count, const picture_marks &marks,
                int picture_row) {
  int end = std::min(static_cast<int>(cells.size()), from + count);
  for (int pc = from; pc < end; ++pc) {
    const std::string &cell = cells[static_cast<size_t>(pc)];
    if (cell.empty() && pc > from) continue;  // the right half of the glyph before
    bool cut = cell.empty() || (pc + 1 < static_cast<int>(cells.size()) && cells[static_cast<size_t>(pc) + 1].empty() &&
                                pc + 1 >= end);
    bool marked = marks.row0 >= 0 && picture_row >= marks.row0 && picture_row <= marks.row1 && pc >= marks.col0 &&
                  pc <= marks.col1;
    if (marked) attron(A_REVERSE);
    mvaddstr(screen_row, pc - from, cut ? " " : cell.c_str());
    if (marked) attroff(A_REVERSE);
  }
}

// text centred over row of a picture `width` cells wide, as " text ".
void overlay(int row, int width, const std::string &text) {
  if (text.empty() || row < 0) return;
  int room = std::min(width, COLS);
  std::string padded(1, ' ');
  std::vector<std::string> shown = cells_of(padded.append(text).append(1, ' '));
  size_t fits = static_cast<size_t>(std::max(0, room - 4));
  if (shown.size() > fits) shown.resize(fits);
  if (!shown.empty() && shown.back().empty() && shown.size() >= 2) shown[shown.size() - 2].assign(1, ' ');  // a cut glyph
  std::string bytes;
  for (const std::string &cell : shown) bytes += cell;
  mvaddstr(row, std::max(0, (room - static_cast<int>(shown.size())) / 2), bytes.c_str());
}
}  // namespace

void draw_picture(const std::string &picture, const picture_marks &marks, const std::string &title,
                  const std::string &help) {
  std::vector<std::vector<std::string>> rows;
  for (const std::string &row : rows_of(picture)) rows.push_back(cells_of(row));
  int width = 0;
  for (const auto &row : rows) width = std::max(width, static_cast<int>(row.size()));
  int lines = LINES, columns = COLS;
  int top = shift_for(marks.keep_row, static_cast<int>(rows.size()), lines);
  int left = shift_for(marks.keep_column, width, columns);
  erase();
  for (int r = 0; r < lines && top + r < static_cast<int>(rows.size()); ++r)
    draw_cells(r, rows[static_cast<size_t>(top + r)], left, columns, marks, top + r);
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
