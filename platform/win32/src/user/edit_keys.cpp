// The keys of an edit control that are not characters: caret movement by
// character, line and page, and Delete. With Shift held (GetKeyState) a
// movement extends the selection from its anchor; without, it removes it.
// A character is a whole UTF-8 sequence or CR LF; lines are found around
// the caret, so a key costs the lines it crosses, not the whole text.
#include <algorithm>

#include "user_internal.h"

namespace hwin32::user {

namespace {

// Lines a page moves: those the control shows, at least one.
long page_lines_locked(const window_record &record) {
  int height = record.rect.bottom - record.rect.top;
  return std::max(1, height / std::max(1, metrics_of(record.font).height) - 1);
}

// The caret moved `by` lines from `caret`, to the same cell column or the
// end of a shorter line.
size_t caret_moved_lines(const window_record &record, size_t caret, long by) {
  const std::string &text = record.text;
  edit_line line = display_line_at_locked(record, caret);
  size_t column = columns_between(text, line.start, caret);
  for (; by > 0 && next_display_line_locked(record, &line); --by) {
  }
  for (; by < 0 && previous_display_line_locked(record, &line); ++by) {
  }
  return advance_columns(text, line.start, line.start + line.length, column);
}

}  // namespace

bool edit_key_locked(window_record &record, UINT key, bool shift) {
  const std::string &text = record.text;
  size_t from = std::min(record.sel_start, record.sel_end), to = std::max(record.sel_start, record.sel_end);
  size_t caret = record.sel_end;
  bool multi_line = (record.style & ES_MULTILINE) != 0;
  switch (key) {
    case VK_LEFT:
      if (from != to && !shift) caret = from;
      else caret = character_before(text, caret);
      break;
    case VK_RIGHT:
      if (from != to && !shift) caret = to;
      else caret = std::min(text.size(), caret + character_length(text, caret));
      break;
    case VK_HOME: caret = display_line_at_locked(record, caret).start; break;
    case VK_END: {
      edit_line line = display_line_at_locked(record, caret);
      caret = line.start + line.length;
      break;
    }
    case VK_UP:
      if (multi_line) caret = caret_moved_lines(record, caret, -1);
      break;
    case VK_DOWN:
      if (multi_line) caret = caret_moved_lines(record, caret, 1);
      break;
    case VK_PRIOR:
      if (multi_line) caret = caret_moved_lines(record, caret, -page_lines_locked(record));
      break;
    case VK_NEXT:
      if (multi_line) caret = caret_moved_lines(record, caret, page_lines_locked(record));
      break;
    case VK_DELETE: {
      if (record.style & ES_READONLY) return false;
      if (from == to) {
        if (from >= text.size()) return false;
        to = from + character_length(text, from);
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
