// The keys of an edit control that are not characters: caret movement by
// character, line and page, and Delete. With Shift held (GetKeyState) a
// movement extends the selection from its anchor; without, it removes it.
#include <algorithm>

#include "user_internal.h"

namespace hwin32::user {

namespace {

bool line_end_at(const std::string &text, size_t at) { return text.compare(at, 2, "\r\n") == 0; }

size_t line_of(const std::vector<std::pair<size_t, size_t>> &lines, size_t position) {
  auto after = std::upper_bound(lines.begin(), lines.end(), position,
                                [](size_t p, const std::pair<size_t, size_t> &line) { return p < line.first; });
  return after == lines.begin() ? 0 : static_cast<size_t>(after - lines.begin()) - 1;
}

// Lines a page moves: those the control shows, at least one.
long page_lines_locked(const window_record &record) {
  int height = record.rect.bottom - record.rect.top;
  return std::max(1, height / std::max(1, metrics_of(record.font).height) - 1);
}

}  // namespace

bool edit_key_locked(window_record &record, UINT key, bool shift) {
  const std::string &text = record.text;
  size_t from = std::min(record.sel_start, record.sel_end), to = std::max(record.sel_start, record.sel_end);
  size_t caret = record.sel_end;
  bool multi_line = (record.style & ES_MULTILINE) != 0;
  auto lines = display_lines_locked(record);
  size_t line = line_of(lines, caret);
  auto move_lines = [&](long by) {
    long target = std::clamp(static_cast<long>(line) + by, 0L, static_cast<long>(lines.size()) - 1);
    size_t column = caret - lines[line].first;
    const auto &[start, length] = lines[static_cast<size_t>(target)];
    caret = start + std::min(column, length);
  };
  switch (key) {
    case VK_LEFT:
      if (from != to && !shift) caret = from;
      else if (caret > 0) caret -= caret >= 2 && line_end_at(text, caret - 2) ? 2 : 1;
      break;
    case VK_RIGHT:
      if (from != to && !shift) caret = to;
      else if (caret < text.size()) caret += line_end_at(text, caret) ? 2 : 1;
      break;
    case VK_HOME: caret = lines[line].first; break;
    case VK_END: caret = lines[line].first + lines[line].second; break;
    case VK_UP:
      if (multi_line) move_lines(-1);
      break;
    case VK_DOWN:
      if (multi_line) move_lines(1);
      break;
    case VK_PRIOR:
      if (multi_line) move_lines(-page_lines_locked(record));
      break;
    case VK_NEXT:
      if (multi_line) move_lines(page_lines_locked(record));
      break;
    case VK_DELETE: {
      if (record.style & ES_READONLY) return false;
      if (from == to) {
        if (from >= text.size()) return false;
        to = from + (line_end_at(text, from) ? 2 : 1);
      }
      record.text.erase(from, to - from);
      record.sel_start = record.sel_end = from;
      record.modified = true;
      return true;
    }
    default: return false;
  }
  if (!shift) record.sel_start = caret;
  record.sel_end = caret;
  return false;
}

}  // namespace hwin32::user
