// The window table of the USER stand-in: one per process, guarded by one
// lock. Not part of the published API.
//
// Locking rules: table().lock guards every record, class, queue and the
// focus. It is held only to read or change records, never while a window
// procedure, a dialog procedure or a drive task runs, so that no thread
// waits on a lock held by code that might wait for another thread. The GDI
// object table has its own lock, which may be taken while holding the
// window lock, never the other way round.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "win32.h"

namespace hwin32::user {

enum class window_kind { plain, desktop, dialog, static_text, button, edit, listbox, combobox };

struct window_class {
  std::string name;
  UINT style = 0;
  WNDPROC proc = nullptr;
  int class_extra = 0;
  int window_extra = 0;
  HINSTANCE instance = nullptr;
  HICON icon = nullptr;
  HCURSOR cursor = nullptr;
  HBRUSH background = nullptr;
  std::string menu_name;
  WORD atom = 0;
  bool system = false;
  window_kind kind = window_kind::plain;
};

struct list_item {
  std::string text;
  LONG_PTR data = 0;
  bool selected = false;
};

struct window_record {
  HWND handle = nullptr;
  std::shared_ptr<window_class> cls;
  WNDPROC proc = nullptr;
  HINSTANCE instance = nullptr;
  HWND parent = nullptr;  // WS_CHILD windows
  HWND owner = nullptr;   // other windows
  std::vector<HWND> children;  // creation order
  DWORD style = 0;
  DWORD ex_style = 0;
  int id = 0;
  std::string text;
  RECT rect = {};  // in the parent's client area (child) or on the screen
  HFONT font = nullptr;
  std::vector<uint8_t> extra;
  LONG_PTR user_data = 0;
  DWORD thread = 0;
  bool destroying = false;

  // Dialogs
  bool is_dialog = false;
  DLGPROC dialog_proc = nullptr;
  LONG_PTR message_result = 0;
  LONG_PTR dialog_user = 0;
  HFONT owned_font = nullptr;  // the template's font, deleted with the dialog
  int base_x = 0, base_y = 0;
  bool ended = false;
  INT_PTR result = 0;

  // EDIT: selection in characters of the text without soft breaks.
  size_t sel_start = 0, sel_end = 0;
  bool format_lines = false;
  size_t text_limit = 0;  // 0: none; limits typing only
  bool modified = false;
  // Where the first line a text picture shows starts, and its first
  // column (render.cpp), kept so that the view moves only when the caret
  // would leave it.
  size_t view_top = 0, view_column = 0;

  // LISTBOX and COMBOBOX
  std::vector<list_item> items;
  int current = -1;

  // BUTTON
  int check = BST_UNCHECKED;
};

// A task carried out on a window's thread (drive calls).
struct drive_task {
  std::function<void()> run;
  // dropped: its thread ended before running it.
  enum { queued, running, done, dropped } state = queued;
};

struct queue_item {
  MSG msg = {};
  std::shared_ptr<drive_task> task;  // set: run it instead of dispatching msg
};

struct window_table {
  std::mutex lock;
  // Signalled on every queue change, dialog start or end and task end.
  std::condition_variable changed;
  std::unordered_map<uintptr_t, std::unique_ptr<window_record>> windows;
  std::vector<HWND> top_level;  // creation order
  std::vector<std::shared_ptr<window_class>> classes;
  std::unordered_map<DWORD, std::deque<queue_item>> queues;
  std::vector<HWND> modal_dialogs;  // running modal loops, oldest first
  uintptr_t next_serial = 1;
  WORD next_atom = 0xC000;
  HWND desktop = nullptr;
  HWND focus = nullptr;
};

// The table, made on first use and never destroyed (worker threads may
// still set labels while the process exits).
window_table &table();

// The record of a live window, or null. Caller holds table().lock.
window_record *find_locked(HWND window);
// Sets ERROR_INVALID_WINDOW_HANDLE when the window is not live.
window_record *find_or_fail_locked(HWND window);

// The class of that name for instance, or a system class; null when
// neither exists. Caller holds the lock.
std::shared_ptr<window_class> find_class_locked(const char *name, HINSTANCE instance);

// Screen position of the window's client origin. Caller holds the lock.
POINT client_origin_locked(const window_record &record);

// Queue limit per thread, as on Windows.
constexpr size_t queue_limit = 10000;

// Runs task on the window's thread and waits (up to timeout_ms for it to
// start) until it has finished; at once when the caller is that thread.
// With until_modal the wait also ends when the task has opened a modal
// dialog on that thread (which then waits for input of its own); the task
// must then own everything it uses. true when it ran.
bool run_on_window_thread(HWND window, std::function<void()> task, DWORD timeout_ms, bool until_modal);

// Takes the next item of the calling thread's queue, waiting while stop()
// is false and the queue is empty; runs drive tasks itself. false when
// stop() became true. Caller holds the lock through `held`.
// The calling thread's message queue; the caller holds the table's lock.
// A queue is made on its thread's first use of it (a window made, a
// message taken or peeked, a post to itself) and dropped, with whatever is
// still in it, when that thread ends: a later thread given the same id
// starts with an empty queue, and a post to a thread that has none fails.
std::deque<queue_item> &own_queue_locked(window_table &t);
bool take_message_locked(std::unique_lock<std::mutex> &held, MSG &msg, const std::function<bool()> &stop);

// What a key other than a character does to an edit control (WM_KEYDOWN:
// the arrows, Home, End, Page Up and Down, Delete); true when the text
// changed. shift: Shift is held, so movements extend the selection.
// Caller holds the lock.
bool edit_key_locked(window_record &record, UINT key, bool shift);

// Sends WM_COMMAND (id, code) from control to its parent.
void notify_parent(HWND control, int code);

// Case-insensitive equality (single-byte letters).
bool same_name(const char *a, const char *b);

// Copies text into a Windows text buffer: at most size-1 characters and a
// terminator; the count copied (0 when size <= 0).
int copy_text(const std::string &text, char *buffer, int size);

// The built-in procedures of the system classes.
LRESULT CALLBACK static_proc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK button_proc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK edit_proc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK listbox_proc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK combobox_proc(HWND, UINT, WPARAM, LPARAM);

// ---- GDI helpers (gdi lock inside) ----------------------------------------
struct font_metrics {
  int height;      // cell height in pixels
  int char_width;  // every character's width in pixels
};
// Metrics of a font handle; the system font's for null or an unknown handle.
font_metrics metrics_of(HFONT font);
// Metrics for a LOGFONTA height.
font_metrics metrics_for_height(LONG height);
// The colour a brush paints with (a brush handle or a system colour + 1).
COLORREF brush_colour(HBRUSH brush);

// ---- Dialog units --------------------------------------------------------
// Pixels for dialog units with the base units.
int dialog_x_to_pixels(int units, int base_x);
int dialog_y_to_pixels(int units, int base_y);

// ---- Characters of a text ---------------------------------------------------
// A character is a whole valid UTF-8 sequence, a CR LF line end, or one
// byte that begins no valid sequence (kept as it is, shown as U+FFFD).
constexpr char32_t replacement_character = 0xFFFD;
// Bytes of the character at `at` (0 at or past the end).
size_t character_length(const std::string &text, size_t at);
// Where the character that ends at `at` begins (0 for 0).
size_t character_before(const std::string &text, size_t at);
// The code point of the character of `length` bytes at `at` (U+FFFD for a
// byte that begins no sequence, '\n' for CR LF).
char32_t character_value(const std::string &text, size_t at, size_t length);
// Screen cells the character takes: 2 for wide ones (CJK, full-width,
// pictographs), 0 for marks drawn over the one before, 1 otherwise.
int character_columns(char32_t c);
// Cells the characters of [from, to) take.
size_t columns_between(const std::string &text, size_t from, size_t to);
// The end of the longest run of whole characters from `from` (stopping at
// `end`) that fits in `columns` cells.
size_t advance_columns(const std::string &text, size_t from, size_t end, size_t columns);

// ---- Edit layout -----------------------------------------------------------
// Positions in text (without soft breaks) at which the control wraps: a
// line is broken after the last blank that fits in `columns` cells, or
// after the characters that fill them when no blank fits (never inside a
// character). Hard line ends are CR LF.
std::vector<size_t> soft_breaks(const std::string &text, int columns);
// The text with CR CR LF inserted at each soft break.
std::string with_soft_breaks(const std::string &text, const std::vector<size_t> &breaks);
// Columns of a wrapping multi-line edit, 0 when it does not wrap.
// Caller holds the lock.
int wrap_columns_locked(const window_record &record);

}  // namespace hwin32::user

namespace hwin32::user {
// CreateWindowExA; as_dialog marks the new window as a dialog before it
// receives WM_NCCREATE and WM_CREATE (its dialog procedure is set later).
HWND create_window(DWORD ex_style, LPCSTR class_name, LPCSTR title, DWORD style, int x, int y, int width, int height,
                   HWND parent, HMENU menu_or_id, HINSTANCE instance, LPVOID param, bool as_dialog);
}  // namespace hwin32::user

namespace hwin32::user {
// Makes a dialog from a template (see CreateDialogParamA): null when the
// template, its class or a control's class is missing.
HWND create_dialog(HINSTANCE instance, const win32_dialog_template *dialog, HWND parent, DLGPROC proc,
                   LPARAM init_param);
// The template "name" among the module's resources, or null.
const win32_dialog_template *find_dialog_template(HINSTANCE instance, LPCSTR name);
}  // namespace hwin32::user

namespace hwin32::user {
// The control's lines as shown (start, length) in its text, hard and soft
// breaks applied. Costs the whole text: for the line messages only; caret
// keys and pictures use the routines below. Caller holds the lock.
std::vector<std::pair<size_t, size_t>> display_lines_locked(const window_record &record);
// One shown line: where it starts in the text and its bytes (without its
// CR LF). A position inside a CR LF belongs to the line the CR LF ends.
struct edit_line {
  size_t start = 0, length = 0;
};
// The shown line that holds position (the last line for a position past
// the end). Costs that line's hard line only. Caller holds the lock.
edit_line display_line_at_locked(const window_record &record, size_t position);
// The shown line after (before) line into *line; false when line is the
// last (first). Caller holds the lock.
bool next_display_line_locked(const window_record &record, edit_line *line);
bool previous_display_line_locked(const window_record &record, edit_line *line);
// A user's click on entry index of a list box or combo box: selection and
// notifications. false when the control or the entry does not exist.
bool list_select_by_user(HWND control, int index, bool double_click);
}  // namespace hwin32::user
