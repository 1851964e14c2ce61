// Text pictures of windows: a grid of 4 x 6 pixel cells onto which each
// visible window is drawn by its rectangle, parents before children.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "user_internal.h"

using namespace hwin32::user;

namespace {

constexpr int default_cell_width = 4;
constexpr int default_cell_height = 6;

struct node {
  window_kind kind = window_kind::plain;
  DWORD style = 0;
  RECT rect = {};  // relative to the rendered window's client area
  std::string text;
  std::vector<std::string> lines;  // edit lines, list entries
  std::vector<bool> selected;
  int check = 0;
  bool root = false;
  bool focused = false;
  // Edit controls: lines holds the lines in view, cut from the cell
  // first_column on; the caret's row among them and its cell column.
  size_t first_column = 0;
  size_t caret_line = 0, caret_column = 0;
};

// The cells of a rectangle (inclusive), for cells of width x height pixels.
struct area {
  int row0, col0, row1, col1;
};
area cells_of(const RECT &r, int width, int height) {
  area a;
  a.col0 = r.left / width;
  a.row0 = r.top / height;
  a.col1 = std::max(a.col0, (r.right - 1) / width);
  a.row1 = std::max(a.row0, (r.bottom - 1) / height);
  return a;
}
bool boxed(const area &a) { return a.row1 - a.row0 >= 2 && a.col1 - a.col0 >= 2; }

// Rows and columns of an edit control's text area: inside its frame, or
// between a field's brackets.
size_t text_rows(const area &a) { return boxed(a) ? static_cast<size_t>(a.row1 - a.row0 - 1) : 1; }
size_t text_columns(const area &a) { return static_cast<size_t>(std::max(1, a.col1 - a.col0 - 1)); }

// Where the caret is, and (following it) which part of an edit control's
// lines is in view: the view moves only as far as keeps the caret inside.
// Answers the first line in view. Costs the lines in view and the caret's.
edit_line follow_caret_locked(window_record &record, node &n, const area &a) {
  const std::string &text = record.text;
  size_t caret = std::min(record.sel_end, text.size());
  edit_line caret_line = display_line_at_locked(record, caret);
  size_t rows = text_rows(a), columns = text_columns(a);
  edit_line top = display_line_at_locked(record, record.view_top);
  size_t row = 0;
  if (caret_line.start <= top.start) {
    top = caret_line;
  } else {
    edit_line line = top;
    while (row + 1 < rows && line.start < caret_line.start && next_display_line_locked(record, &line)) ++row;
    if (line.start != caret_line.start) {  // below the view: the caret's line becomes the last in view
      top = caret_line;
      for (row = 0; row + 1 < rows && previous_display_line_locked(record, &top);) ++row;
    }
  }
  record.view_top = top.start;
  n.caret_line = row;
  n.caret_column = columns_between(text, caret_line.start, caret);
  if (n.caret_column < record.view_column) record.view_column = n.caret_column;
  if (n.caret_column >= record.view_column + columns) record.view_column = n.caret_column - columns + 1;
  n.first_column = record.view_column;
  return top;
}

// The lines in view from top: each cut to the cells from first_column on
// that the control shows; nothing else of the text is copied.
void collect_edit_lines_locked(const window_record &record, edit_line top, const area &a, node &n) {
  const std::string &text = record.text;
  size_t rows = text_rows(a), columns = text_columns(a);
  edit_line line = top;
  for (size_t row = 0; row < rows; ++row) {
    size_t end = line.start + line.length;
    size_t from = advance_columns(text, line.start, end, n.first_column);
    size_t to = advance_columns(text, from, end, columns);
    n.lines.push_back(text.substr(from, to - from));
    if (!next_display_line_locked(record, &line)) break;
  }
}

struct render_settings {
  int cell_width = default_cell_width, cell_height = default_cell_height;
  bool follow_caret = false;
  HWND focus = nullptr;
};

void collect_locked(window_record &record, POINT origin, bool root, const render_settings &settings,
                    std::vector<node> &out) {
  if (!root && !(record.style & WS_VISIBLE)) return;
  POINT at = client_origin_locked(record);
  node n;
  n.kind = record.cls->kind;
  n.style = record.style;
  n.root = root;
  n.rect = {at.x - origin.x, at.y - origin.y, at.x - origin.x + (record.rect.right - record.rect.left),
            at.y - origin.y + (record.rect.bottom - record.rect.top)};
  n.check = record.check;
  n.focused = settings.follow_caret && record.handle == settings.focus;
  if (n.kind == window_kind::edit) {
    area a = cells_of(n.rect, settings.cell_width, settings.cell_height);
    edit_line top = settings.follow_caret ? follow_caret_locked(record, n, a) : display_line_at_locked(record, 0);
    collect_edit_lines_locked(record, top, a, n);
  } else {
    n.text = record.text;
  }
  if (n.kind == window_kind::listbox || n.kind == window_kind::combobox) {
    bool multiple = (record.style & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) && n.kind == window_kind::listbox;
    for (size_t i = 0; i < record.items.size(); ++i) {
      n.lines.push_back(record.items[i].text);
      n.selected.push_back(multiple ? record.items[i].selected : static_cast<int>(i) == record.current);
    }
  }
  out.push_back(std::move(n));
  for (HWND child : record.children)
    if (window_record *child_record = find_locked(child)) collect_locked(*child_record, origin, false, settings, out);
}

// The characters of a text as cells: each shown character with the marks
// drawn over it, and its width in cells. A tab shows as a blank, a byte
// that begins no valid UTF-8 sequence as U+FFFD (the text keeps the byte).
struct glyph {
  std::string bytes;
  int columns;
};
std::vector<glyph> glyphs_of(const std::string &s) {
  std::vector<glyph> out;
  for (size_t at = 0; at < s.size();) {
    size_t length = character_length(s, at);
    char32_t value = character_value(s, at, length);
    int columns = character_columns(value);
    std::string bytes = value == U'\t' ? std::string(" ") : value == replacement_character ? std::string("\xEF\xBF\xBD")
                                                                                          : s.substr(at, length);
    at += length;
    if (columns == 0 && !out.empty()) out.back().bytes += bytes;
    else out.push_back({std::move(bytes), std::max(columns, 1)});
  }
  return out;
}

class grid {
 public:
  grid(int width, int height, int cell_width, int cell_height)
      : cell_width_(cell_width), cell_height_(cell_height),
        rows_(std::max(1, (height + cell_height - 1) / cell_height)),
        cols_(std::max(1, (width + cell_width - 1) / cell_width)),
        cells_(static_cast<size_t>(rows_), std::vector<std::string>(static_cast<size_t>(cols_), " ")) {}

  area cells_of(const RECT &r) const { return ::cells_of(r, cell_width_, cell_height_); }
  void put(int row, int col, char c) { put(row, col, glyph{std::string(1, c), 1}); }
  // A glyph of two cells puts it in the first and leaves the second empty;
  // drawing over half of one blanks the other half.
  void put(int row, int col, const glyph &g) {
    if (row < 0 || row >= rows_ || col < 0 || col + g.columns > cols_) return;
    std::vector<std::string> &cells = cells_[static_cast<size_t>(row)];
    for (int c = col; c < col + g.columns; ++c) clear(cells, static_cast<size_t>(c));
    cells[static_cast<size_t>(col)] = g.bytes;
    if (g.columns == 2) cells[static_cast<size_t>(col) + 1].clear();
  }
  // text in columns col0..col1 of row: 0 left, 1 centre, 2 right.
  void text(int row, int col0, int col1, const std::string &s, int align) {
    int room = col1 - col0 + 1;
    if (room <= 0) return;
    std::vector<glyph> shown = glyphs_of(s);
    int length = 0;
    size_t count = 0;
    for (; count < shown.size() && length + shown[count].columns <= room; ++count) length += shown[count].columns;
    int start = align == 2 ? col1 - length + 1 : align == 1 ? col0 + (room - length) / 2 : col0;
    for (size_t i = 0; i < count; start += shown[i].columns, ++i) put(row, start, shown[i]);
  }
  void box(const area &a, const std::string &title) {
    for (int c = a.col0; c <= a.col1; ++c) {
      put(a.row0, c, '-');
      put(a.row1, c, '-');
    }
    for (int r = a.row0; r <= a.row1; ++r) {
      put(r, a.col0, '|');
      put(r, a.col1, '|');
    }
    for (int r : {a.row0, a.row1})
      for (int c : {a.col0, a.col1}) put(r, c, '+');
    if (!title.empty()) text(a.row0, a.col0 + 2, a.col1 - 2, " " + title + " ", 0);
  }
  std::string str() const {
    std::string out;
    for (const std::vector<std::string> &row : cells_) {
      size_t end = row.size();
      while (end > 0 && row[end - 1] == " ") --end;
      for (size_t c = 0; c < end; ++c) out += row[c];
      out += '\n';
    }
    return out;
  }

 private:
  // Empties cell c of a row for new content: the other half of a glyph of
  // two cells that it belongs to becomes a blank.
  static void clear(std::vector<std::string> &cells, size_t c) {
    if (cells[c].empty() && c > 0) cells[c - 1].assign(1, ' ');
    else if (c + 1 < cells.size() && cells[c + 1].empty()) cells[c + 1].assign(1, ' ');
    cells[c].assign(1, ' ');
  }
  int cell_width_, cell_height_;
  int rows_, cols_;
  std::vector<std::vector<std::string>> cells_;
};

// One-row field "[text    ]" or a box with lines inside.
void draw_lines(grid &g, const area &a, const node &n, bool marks) {
  auto line_text = [&](size_t i) {
    std::string s = n.lines[i];
    if (marks) s = (i < n.selected.size() && n.selected[i] ? ">" : " ") + s;
    return s;
  };
  if (boxed(a)) {
    g.box(a, "");
    for (size_t i = 0; i < n.lines.size() && a.row0 + 1 + static_cast<int>(i) < a.row1; ++i)
      g.text(a.row0 + 1 + static_cast<int>(i), a.col0 + 1, a.col1 - 1, line_text(i), 0);
    return;
  }
  g.put(a.row0, a.col0, '[');
  g.put(a.row0, a.col1, ']');
  if (!n.lines.empty()) g.text(a.row0, a.col0 + 1, a.col1 - 1, line_text(0), 0);
}

void draw(grid &g, const node &n) {
  area a = g.cells_of(n.rect);
  switch (n.kind) {
    case window_kind::static_text: {
      DWORD type = n.style & SS_TYPEMASK;
      if (type >= 4 && type <= 9) g.box(a, "");            // rectangles and frames
      else if (type >= 0x10 && type <= 0x12) g.box(a, "");  // etched lines and frames
      else g.text(a.row0, a.col0, a.col1, n.text, type == SS_RIGHT ? 2 : type == SS_CENTER ? 1 : 0);
      break;
    }
    case window_kind::button: {
      DWORD type = n.style & BS_TYPEMASK;
      if (type == BS_GROUPBOX) g.box(a, n.text);
      else if (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX)
        g.text(a.row0, a.col0, a.col1, (n.check ? "[x] " : "[ ] ") + n.text, 0);
      else if (type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON)
        g.text(a.row0, a.col0, a.col1, (n.check ? "(o) " : "( ) ") + n.text, 0);
      else
        g.text(a.row0, a.col0, a.col1, "[ " + n.text + " ]", 1);
      break;
    }
    case window_kind::edit: draw_lines(g, a, n, false); break;
    case window_kind::listbox: draw_lines(g, a, n, true); break;
    case window_kind::combobox: {
      g.put(a.row0, a.col0, '[');
      g.text(a.row0, a.col0, a.col1, "v]", 2);
      g.text(a.row0, a.col0 + 1, a.col1 - 2, n.text, 0);
      break;
    }
    default:
      if (n.style & (WS_CAPTION | WS_BORDER)) g.box(a, (n.style & WS_CAPTION) == WS_CAPTION ? n.text : "");
      break;
  }
}

size_t copy_out(const std::string &text, char *buffer, size_t size) {
  if (buffer && size) {
    size_t n = std::min(text.size(), size - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
  }
  return text.size();
}

void describe_locked(const window_record &record, int depth, std::string &out) {
  char line[160];
  std::snprintf(line, sizeof line, "%*s%s id=%d style=0x%08X rect=(%d,%d,%d,%d) \"", depth * 2, "",
                record.cls->name.c_str(), record.id, static_cast<unsigned>(record.style),
                static_cast<int>(record.rect.left), static_cast<int>(record.rect.top),
                static_cast<int>(record.rect.right), static_cast<int>(record.rect.bottom));
  out += line;
  for (char c : record.text) out += (c == '\r') ? std::string("\\r") : (c == '\n') ? std::string("\\n") : std::string(1, c);
  out += "\"\n";
  for (HWND child : record.children)
    if (const window_record *child_record = find_locked(child)) describe_locked(*child_record, depth + 1, out);
}

}  // namespace

namespace {

size_t render(HWND window, const render_settings &settings, char *buffer, size_t size, win32_render_view *view) {
  std::vector<node> nodes;
  int width, height;
  {
    window_table &t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    window_record *record = find_locked(window);
    if (!record) return copy_out("", buffer, size) * 0;
    collect_locked(*record, client_origin_locked(*record), true, settings, nodes);
    width = record->rect.right - record->rect.left;
    height = record->rect.bottom - record->rect.top;
  }
  grid g(width, height, settings.cell_width, settings.cell_height);
  for (const node &n : nodes) draw(g, n);
  if (view) {
    view->caret_row = view->caret_column = -1;
    view->focus_row0 = view->focus_column0 = view->focus_row1 = view->focus_column1 = -1;
    for (const node &n : nodes) {
      if (!n.focused) continue;
      area a = g.cells_of(n.rect);
      view->focus_row0 = a.row0, view->focus_column0 = a.col0, view->focus_row1 = a.row1, view->focus_column1 = a.col1;
      if (n.kind != window_kind::edit) break;
      // Past a box's frame, or a field's '['.
      view->caret_row = (boxed(a) ? a.row0 + 1 : a.row0) + static_cast<int>(n.caret_line);
      view->caret_column = a.col0 + 1 + static_cast<int>(n.caret_column - n.first_column);
    }
  }
  return copy_out(g.str(), buffer, size);
}

}  // namespace

WIN32_API size_t win32_render_window(HWND window, char *buffer, size_t size) {
  return render(window, render_settings{}, buffer, size, nullptr);
}

WIN32_API size_t win32_render_window_view(HWND window, win32_render_view *view, char *buffer, size_t size) {
  if (!view || view->cell_width <= 0 || view->cell_height <= 0) return render(window, render_settings{}, buffer, size, nullptr);
  render_settings settings;
  settings.cell_width = view->cell_width;
  settings.cell_height = view->cell_height;
  settings.follow_caret = true;
  settings.focus = GetFocus();
  return render(window, settings, buffer, size, view);
}

WIN32_API size_t win32_describe_window(HWND window, char *buffer, size_t size) {
  std::string out;
  {
    window_table &t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    window_record *record = find_locked(window);
    if (!record) return copy_out("", buffer, size) * 0;
    describe_locked(*record, 0, out);
  }
  return copy_out(out, buffer, size);
}
