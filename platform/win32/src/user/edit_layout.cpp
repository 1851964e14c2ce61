// Where a wrapping multi-line edit control breaks its lines, and the shown
// lines around a position, found without going through the whole text.
#include "user_internal.h"

namespace hwin32::user {

namespace {

// The end of the hard line that starts at `start` (the position of its
// CR LF, or the text's end).
size_t hard_line_end(const std::string &text, size_t start) {
  size_t at = text.find("\r\n", start);
  return at == std::string::npos ? text.size() : at;
}

// The start of the hard line that holds position: just past the last CR LF
// that ends at or before it.
size_t hard_line_start(const std::string &text, size_t position) {
  if (position < 2) return 0;
  size_t at = text.rfind("\r\n", position - 2);
  return at == std::string::npos ? 0 : at + 2;
}

// Where the piece [from, end) breaks when it takes more than columns
// cells; end when it fits.
size_t break_point(const std::string &text, size_t from, size_t end, size_t columns) {
  size_t limit = advance_columns(text, from, end, columns);
  if (limit >= end) return end;
  if (limit == from) limit += character_length(text, from);  // a character wider than the line
  size_t cut = 0;
  if (text[limit] == ' ') {
    cut = limit;
  } else {
    for (size_t i = limit; i > from; --i)
      if (text[i - 1] == ' ') {
        cut = i;
        break;
      }
  }
  if (!cut) return limit;  // one word longer than the line
  while (cut < end && text[cut] == ' ') ++cut;  // blanks hang on the upper line
  return cut;
}

}  // namespace

std::vector<size_t> soft_breaks(const std::string &text, int columns) {
  std::vector<size_t> breaks;
  if (columns <= 0) return breaks;
  size_t width = static_cast<size_t>(columns);
  for (size_t start = 0; start <= text.size();) {
    size_t end = hard_line_end(text, start);
    for (size_t from = start;;) {
      size_t cut = break_point(text, from, end, width);
      if (cut >= end) break;
      breaks.push_back(cut);
      from = cut;
    }
    if (end == text.size()) break;
    start = end + 2;
  }
  return breaks;
}

std::string with_soft_breaks(const std::string &text, const std::vector<size_t> &breaks) {
  if (breaks.empty()) return text;
  std::string out;
  out.reserve(text.size() + breaks.size() * 3);
  size_t from = 0;
  for (size_t cut : breaks) {
    out.append(text, from, cut - from);
    out += "\r\r\n";
    from = cut;
  }
  out.append(text, from, std::string::npos);
  return out;
}

int wrap_columns_locked(const window_record &record) {
  if (!(record.style & ES_MULTILINE) || (record.style & (ES_AUTOHSCROLL | WS_HSCROLL))) return 0;
  int width = record.rect.right - record.rect.left;
  int columns = width / metrics_of(record.font).char_width;
  return columns > 0 ? columns : 1;
}

std::vector<std::pair<size_t, size_t>> display_lines_locked(const window_record &record) {
  std::vector<std::pair<size_t, size_t>> lines;
  const std::string &text = record.text;
  std::vector<size_t> breaks = soft_breaks(text, wrap_columns_locked(record));
  size_t next_break = 0;
  for (size_t start = 0;;) {
    size_t end = hard_line_end(text, start);
    size_t from = start;
    while (next_break < breaks.size() && breaks[next_break] < end) {
      lines.emplace_back(from, breaks[next_break] - from);
      from = breaks[next_break++];
    }
    lines.emplace_back(from, end - from);
    if (end == text.size()) break;
    start = end + 2;
  }
  return lines;
}

edit_line display_line_at_locked(const window_record &record, size_t position) {
  const std::string &text = record.text;
  position = std::min(position, text.size());
  size_t start = hard_line_start(text, position);
  size_t end = hard_line_end(text, start);
  int columns = wrap_columns_locked(record);
  if (columns > 0) {
    // The same pieces as soft_breaks, from this hard line's start.
    for (size_t from = start;;) {
      size_t cut = break_point(text, from, end, static_cast<size_t>(columns));
      if (cut >= end || position < cut) return {from, std::min(cut, end) - from};
      from = cut;
    }
  }
  return {start, end - start};
}

bool next_display_line_locked(const window_record &record, edit_line *line) {
  const std::string &text = record.text;
  size_t end = line->start + line->length;
  if (end >= text.size()) return false;
  *line = display_line_at_locked(record, text.compare(end, 2, "\r\n") == 0 ? end + 2 : end);
  return true;
}

bool previous_display_line_locked(const window_record &record, edit_line *line) {
  if (line->start == 0) return false;
  *line = display_line_at_locked(record, line->start - 1);
  return true;
}

}  // namespace hwin32::user
