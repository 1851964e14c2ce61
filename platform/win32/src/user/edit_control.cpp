// EDIT: single- and multi-line text controls with a selection, typing,
// the clipboard and EN_CHANGE. No undo is kept.
#include <algorithm>
#include <cstring>

#include "user_internal.h"

namespace hwin32::user {

namespace {

// Edits the text in the window record, where sel_start and sel_end are byte offsets; sel_end is
// the caret and may lie before sel_start, so users of the range order it first. edit_proc receives
// the messages, and inserted or cut text goes through replace_selection, which takes the table
// lock itself. EN_CHANGE is sent only after the lock is released, because the parent's handler may
// call back into the control. Soft line breaks are added when the text is read, not to the stored
// text.
struct selection {
  size_t from, to;
};

selection ordered(const window_record &record) {
  return {std::min(record.sel_start, record.sel_end), std::max(record.sel_start, record.sel_end)};
}

// With EM_FMTLINES on, the answer can be longer than the stored text, so offsets into it are not
// selection offsets.
std::string shown_text_locked(const window_record &record) {
  if (!record.format_lines) return record.text;
  return with_soft_breaks(record.text, soft_breaks(record.text, wrap_columns_locked(record)));
}

// Replaces the selection by text; false when the control is gone.
bool replace_selection(HWND window, const std::string &text) {
  window_table &t = table();
  std::lock_guard<std::mutex> guard(t.lock);
  window_record *record = find_locked(window);
  if (!record) return false;
  selection sel = ordered(*record);
  std::string inserted = text;
  if (!(record->style & ES_MULTILINE)) {
    // A single-line control keeps only what comes before the first line break: "ab\r\ncd" inserts
    // "ab".
    size_t line_end = inserted.find_first_of("\r\n");
    if (line_end != std::string::npos) inserted.resize(line_end);
  }
  record->text.replace(sel.from, sel.to - sel.from, inserted);
  // The selection collapses to a caret just behind the inserted text.
  record->sel_start = record->sel_end = sel.from + inserted.size();
  record->modified = true;
  return true;
}

std::string selected_text(HWND window) {
  window_table &t = table();
  std::lock_guard<std::mutex> guard(t.lock);
  window_record *record = find_locked(window);
  if (!record) return {};
  selection sel = ordered(*record);
  return record->text.substr(sel.from, sel.to - sel.from);
}

bool read_only(HWND window) { return (GetWindowLongA(window, GWL_STYLE) & ES_READONLY) != 0; }

// False when nothing is selected, memory runs out or another thread has the clipboard open; WM_CUT
// then leaves the text alone.
bool copy_to_clipboard(HWND window) {
  std::string text = selected_text(window);
  if (text.empty()) return false;
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, text.size() + 1);
  if (!block) return false;
  char *data = static_cast<char *>(GlobalLock(block));
  std::memcpy(data, text.c_str(), text.size() + 1);
  GlobalUnlock(block);
  if (!OpenClipboard(window)) {
    GlobalFree(block);
    return false;
  }
  EmptyClipboard();
  // A block that was accepted belongs to the clipboard; one that was refused is still ours to
  // free.
  if (!SetClipboardData(CF_TEXT, block)) GlobalFree(block);
  CloseClipboard();
  return true;
}

std::string clipboard_text(HWND window) {
  std::string text;
  if (!OpenClipboard(window)) return text;
  if (HANDLE block = GetClipboardData(CF_TEXT)) {
    if (const char *data = static_cast<const char *>(GlobalLock(block))) {
      // The block's size bounds the search for the terminator, as the block may come without one.
      // The text is copied because the block remains the clipboard's.
      text.assign(data, strnlen(data, GlobalSize(block)));
      GlobalUnlock(block);
    }
  }
  CloseClipboard();
  return text;
}

void changed(HWND window) { notify_parent(window, EN_CHANGE); }

// What typing one character does; true when the text changed.
bool type_character(HWND window, char c) {
  if (read_only(window)) return false;
  window_table &t = table();
  std::unique_lock<std::mutex> held(t.lock);
  window_record *record = find_locked(window);
  if (!record) return false;
  bool multi_line = (record->style & ES_MULTILINE) != 0;
  selection sel = ordered(*record);
  if (c == '\b') {
    if (sel.from == sel.to) {
      // Backspace at the very start changes nothing, so no EN_CHANGE follows.
      if (sel.from == 0) return false;
      sel.from = character_before(record->text, sel.from);  // a whole character, CR LF as one
    }
    record->text.erase(sel.from, sel.to - sel.from);
    record->sel_start = record->sel_end = sel.from;
    record->modified = true;
    return true;
  }
  std::string typed = (c == '\r') ? "\r\n" : std::string(1, c);
  if (c == '\r' && !multi_line) return false;  // Enter belongs to the dialog
  // The selection is replaced, so its length does not count: 10 bytes with 3 selected and Enter
  // typed give 10 - 3 + 2 = 9. A text_limit of 0 means no limit.
  size_t length_after = record->text.size() - (sel.to - sel.from) + typed.size();
  if (record->text_limit && length_after > record->text_limit) {
    held.unlock();
    notify_parent(window, EN_MAXTEXT);
    return false;
  }
  // replace_selection locks the same mutex, which is not recursive, so it must be released first.
  // The record pointer is not used after this; the window is looked up again there.
  held.unlock();
  return replace_selection(window, typed);
}

// Answers the line messages from the display lines, each a pair of start offset and length in the
// stored text.
LRESULT line_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  window_table &t = table();
  std::lock_guard<std::mutex> guard(t.lock);
  window_record *record = find_locked(window);
  if (!record) return 0;
  auto lines = display_lines_locked(*record);
  auto line_of = [&](size_t position) {
    size_t line = 0;
    while (line + 1 < lines.size() && lines[line + 1].first <= position) ++line;
    return line;
  };
  switch (message) {
    case EM_GETLINECOUNT: return static_cast<LRESULT>(lines.size());
    case EM_LINEINDEX: {
      // -1 asks for the line of the caret.
      size_t line = static_cast<int>(wparam) == -1 ? line_of(record->sel_end) : wparam;
      return line < lines.size() ? static_cast<LRESULT>(lines[line].first) : -1;
    }
    case EM_LINELENGTH: {
      if (static_cast<int>(wparam) == -1) return 0;
      return static_cast<LRESULT>(lines[line_of(wparam)].second);
    }
    case EM_GETLINE: {
      if (wparam >= lines.size() || !lparam) return 0;
      WORD room;
      // The buffer's first WORD gives its size on entry and has to be read before the text
      // overwrites it.
      std::memcpy(&room, reinterpret_cast<void *>(lparam), sizeof room);
      size_t n = std::min<size_t>(room, lines[wparam].second);
      std::memcpy(reinterpret_cast<char *>(lparam), record->text.data() + lines[wparam].first, n);
      return static_cast<LRESULT>(n);  // not terminated, as on Windows
    }
    default: return 0;
  }
}

}  // namespace

LRESULT CALLBACK edit_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  window_table &t = table();
  switch (message) {
    case WM_SETTEXT: {
      {
        std::lock_guard<std::mutex> guard(t.lock);
        window_record *record = find_locked(window);
        if (!record) return FALSE;
        record->text = lparam ? reinterpret_cast<const char *>(lparam) : "";
        record->sel_start = record->sel_end = 0;
        record->modified = false;
        // Returning here skips the notification; for single-line edits it is sent below, once the
        // guard's block has ended.
        if (record->style & ES_MULTILINE) return TRUE;  // multi-line edits do not notify here
      }
      changed(window);
      return TRUE;
    }
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH: {
      std::lock_guard<std::mutex> guard(t.lock);
      window_record *record = find_locked(window);
      if (!record) return 0;
      std::string shown = shown_text_locked(*record);
      if (message == WM_GETTEXTLENGTH) return static_cast<LRESULT>(shown.size());
      return copy_text(shown, reinterpret_cast<char *>(lparam), static_cast<int>(wparam));
    }
    case EM_GETSEL: {
      std::lock_guard<std::mutex> guard(t.lock);
      window_record *record = find_locked(window);
      if (!record) return 0;
      selection sel = ordered(*record);
      if (wparam) *reinterpret_cast<DWORD *>(wparam) = static_cast<DWORD>(sel.from);
      if (lparam) *reinterpret_cast<DWORD *>(lparam) = static_cast<DWORD>(sel.to);
      // The two pointers receive the full offsets, but the packed result has 16 bits for each, so
      // 70000 is reported there as 65535.
      return MAKELONG(std::min<size_t>(sel.from, 0xFFFF), std::min<size_t>(sel.to, 0xFFFF));
    }
    case EM_SETSEL: {
      std::lock_guard<std::mutex> guard(t.lock);
      window_record *record = find_locked(window);
      if (!record) return 0;
      long long start = static_cast<int>(wparam), end = static_cast<int>(lparam);
      long long length = static_cast<long long>(record->text.size());
      // A start of -1 must be caught before the clamping below, which would turn it into the
      // text's end.
      if (start == -1) {
        record->sel_start = record->sel_end;  // no selection; the caret stays
        return 0;
      }
      // A negative end means the end of the text, so 0 and -1 select everything. Start may stay
      // greater than end.
      if (end < 0 || end > length) end = length;
      if (start < 0 || start > length) start = length;
      record->sel_start = static_cast<size_t>(start);
      record->sel_end = static_cast<size_t>(end);
      return 0;
    }
    case EM_REPLACESEL:
      // Unlike typing, cutting and pasting, this works on a read-only control too.
      if (replace_selection(window, lparam ? reinterpret_cast<const char *>(lparam) : "")) changed(window);
      return 0;
    case EM_FMTLINES: {
      std::lock_guard<std::mutex> guard(t.lock);
      window_record *record = find_locked(window);
      if (record) record->format_lines = wparam != 0;
      return wparam != 0;
    }
    case EM_LIMITTEXT: {
      std::lock_guard<std::mutex> guard(t.lock);
      if (window_record *record = find_locked(window)) record->text_limit = wparam;
      return 0;
    }
    case EM_GETLIMITTEXT: {
      std::lock_guard<std::mutex> guard(t.lock);
      window_record *record = find_locked(window);
      // No limit is stored as 0 but reported as 0x7FFFFFFE.
      return record && record->text_limit ? static_cast<LRESULT>(record->text_limit) : 0x7FFFFFFE;
    }
    case EM_SETREADONLY: {
      std::lock_guard<std::mutex> guard(t.lock);
      window_record *record = find_locked(window);
      if (!record) return FALSE;
      record->style = wparam ? (record->style | ES_READONLY) : (record->style & ~static_cast<DWORD>(ES_READONLY));
      return TRUE;
    }
    case EM_CANUNDO:
    case EM_UNDO: return FALSE;
    case EM_GETLINECOUNT:
    case EM_LINEINDEX:
    case EM_LINELENGTH:
    case EM_GETLINE: return line_message(window, message, wparam, lparam);
    case WM_CHAR: {
      char c = static_cast<char>(wparam);
      if (c == 0x18) return SendMessageA(window, WM_CUT, 0, 0);    // Ctrl+X
      if (c == 0x03) return SendMessageA(window, WM_COPY, 0, 0);   // Ctrl+C
      if (c == 0x16) return SendMessageA(window, WM_PASTE, 0, 0);  // Ctrl+V
      // Both line-end characters count as Enter, which type_character stores as CR LF in a
      // multi-line control.
      if (c == '\n') c = '\r';
      if (type_character(window, c)) changed(window);
      return 0;
    }
    case WM_KEYDOWN: {
      bool text_changed;
      {
        std::lock_guard<std::mutex> guard(t.lock);
        window_record *record = find_locked(window);
        if (!record) return 0;
        // GetKeyState reads only a thread-local flag, so it can be called while the table lock is
        // held.
        text_changed = edit_key_locked(*record, static_cast<UINT>(wparam), GetKeyState(VK_SHIFT) < 0);
      }
      if (text_changed) changed(window);
      return 0;
    }
    case WM_COPY: copy_to_clipboard(window); return 0;
    case WM_CUT:
      if (read_only(window)) return 0;
      if (copy_to_clipboard(window) && replace_selection(window, "")) changed(window);
      return 0;
    case WM_CLEAR:
      if (read_only(window) || selected_text(window).empty()) return 0;
      if (replace_selection(window, "")) changed(window);
      return 0;
    case WM_PASTE: {
      if (read_only(window)) return 0;
      std::string text = clipboard_text(window);
      // With no text on the clipboard the selection is kept rather than replaced by nothing.
      if (!text.empty() && replace_selection(window, text)) changed(window);
      return 0;
    }
    case WM_SETFOCUS: notify_parent(window, EN_SETFOCUS); return 0;
    case WM_KILLFOCUS: notify_parent(window, EN_KILLFOCUS); return 0;
    default: return DefWindowProcA(window, message, wparam, lparam);
  }
}

}  // namespace hwin32::user
