// The entry list shared by LISTBOX and COMBOBOX. Every routine works on a
// record whose lock the caller holds.
#pragma once

#include "user_internal.h"

namespace hwin32::user {

// Inserts text at index (-1: the end; sorted: in case-insensitive order,
// after equal entries); the new entry's index, or -1 when index is beyond
// the end.
int list_insert(window_record &record, int index, const char *text, bool sorted);
// Removes entry index; the number of entries left, or -1.
int list_delete(window_record &record, int index);
// The first entry from start + 1 on (wrapping round) equal to text ignoring
// case, or -1.
int list_find_exact(const window_record &record, int start, const char *text);
bool list_valid(const window_record &record, int index);

}  // namespace hwin32::user
