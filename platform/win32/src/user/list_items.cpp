// Entry lists of list boxes and combo boxes.
#include "list_items.h"

#include <algorithm>
#include <cctype>

namespace hwin32::user {

namespace {

// Keeps the entries of a record and its current index in step. Inserting and deleting shift
// current so that it stays on the same entry, and the search goes once round the list. Ordering
// folds case one byte at a time, and the cast to unsigned char is needed because toupper is
// undefined for negative values other than EOF.
bool less_nocase(const std::string &a, const std::string &b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::toupper(static_cast<unsigned char>(x)) < std::toupper(static_cast<unsigned char>(y));
  });
}

}  // namespace

bool list_valid(const window_record &record, int index) {
  return index >= 0 && static_cast<size_t>(index) < record.items.size();
}

int list_insert(window_record &record, int index, const char *text, bool sorted) {
  list_item item;
  item.text = text ? text : "";
  auto &items = record.items;
  size_t at;
  if (sorted) {
    // The binary search needs entries that are already in this order. The index argument plays no
    // part when sorted is set.
    at = static_cast<size_t>(std::upper_bound(items.begin(), items.end(), item,
                                              [](const list_item &a, const list_item &b) {
                                                return less_nocase(a.text, b.text);
                                              }) -
                             items.begin());
  } else if (index == -1) {
    at = items.size();
  } else if (index < 0 || static_cast<size_t>(index) > items.size()) {
    return -1;
  } else {
    at = static_cast<size_t>(index);
  }
  items.insert(items.begin() + static_cast<std::ptrdiff_t>(at), std::move(item));
  // Inserting at or before the current entry pushes it up: with current 2, an insert at 1 makes it
  // 3, while one at 3 leaves it. No selection (-1) stays -1, as at is never negative.
  if (record.current >= static_cast<int>(at)) ++record.current;
  return static_cast<int>(at);
}

int list_delete(window_record &record, int index) {
  if (!list_valid(record, index)) return -1;
  record.items.erase(record.items.begin() + index);
  // Deleting the current entry clears the selection; deleting entry 1 while current is 3 makes it
  // 2.
  if (record.current == index)
    record.current = -1;
  else if (record.current > index)
    --record.current;
  return static_cast<int>(record.items.size());
}

int list_find_exact(const window_record &record, int start, const char *text) {
  int count = static_cast<int>(record.items.size());
  if (!text || !count) return -1;
  // With 3 entries and start 1 the order is 2, 0, 1, so start itself is tried last. For start 2,
  // first is 3 and the modulo brings it back to 0.
  int first = (start < 0 || start >= count) ? 0 : start + 1;
  for (int i = 0; i < count; ++i) {
    int at = (first + i) % count;
    if (same_name(record.items[static_cast<size_t>(at)].text.c_str(), text)) return at;
  }
  return -1;
}

}  // namespace hwin32::user
