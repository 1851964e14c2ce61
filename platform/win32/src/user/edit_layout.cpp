// Where a wrapping multi-line edit control breaks its lines.
#include "user_internal.h"

namespace hwin32::user {

namespace {

// The end of the hard line that starts at `start` (the position of its
// CR LF, or the text's end).
size_t hard_line_end(const std::string &text, size_t start) {
  size_t at = text.find("\r\n", start);
  return at == std::string::npos ? text.size() : at;
}

// Where the piece [from, end) breaks when longer than columns.
size_t break_point(const std::string &text, size_t from, size_t end, size_t columns) {
  size_t limit = from + columns;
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
    for (size_t from = start; end - from > width;) {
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

}  // namespace hwin32::user
