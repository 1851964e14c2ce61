// Driving and seeing windows without a display: what a person would do with
// mouse and keyboard, for tests and for the host's console.
//
// A modal dialog runs its message loop on the thread that called
// DialogBoxParamA. Another thread (a test, the host's console) waits for it
// with win32_wait_for_dialog and then acts on it through the win32_drive_
// calls: each one is carried out on the dialog's own thread, inside its
// message loop, as a real click or keystroke would be, and returns once it
// has been handled, or once its handling has opened another modal dialog
// (a button that opens a nested dialog: wait for that one next). A call
// made on the dialog's own thread (from a dialog procedure) acts at once. Reading texts needs no driving:
// GetWindowTextA, GetDlgItemTextA and win32_render_window work from any
// thread.
//
//   std::thread person([] {
//     HWND dialog = win32_wait_for_dialog(nullptr, 5000);
//     win32_drive_type(dialog, 101, "hello");
//     win32_drive_click(dialog, IDOK);
//   });
//   int result = edit_text_file("C:\\tmp\\NOTES.TXT");
//   person.join();
#pragma once

#include <cstddef>

#include "types.h"

// The newest modal dialog whose message loop is running and that is not
// `other_than` (null: any); waits up to timeout_ms for one to open. Null on
// time-out. Pass the outer dialog to wait for one nested inside it.
WIN32_API HWND win32_wait_for_dialog(HWND other_than, DWORD timeout_ms);
// Clicks the control with that id (a button: BN_CLICKED to its parent;
// check boxes toggle first). FALSE when there is no such enabled control or
// the dialog's thread did not take the click within 10 seconds.
WIN32_API BOOL win32_drive_click(HWND dialog, int control_id);
// Gives the control the focus and types text at its caret, one WM_CHAR per
// character ("\n" types Enter: a line break in a multi-line edit).
WIN32_API BOOL win32_drive_type(HWND dialog, int control_id, const char *text);
// Selects characters start to end of an edit control (EM_SETSEL; -1, -1
// removes the selection, 0, -1 selects all), after giving it the focus.
WIN32_API BOOL win32_drive_select_text(HWND dialog, int control_id, int start, int end);
// Selects entry index of a list box or combo box as a click would (a
// LBS_MULTIPLESEL list toggles the entry), with the selection-change
// notification; double_click also sends the double-click notification.
WIN32_API BOOL win32_drive_select_entry(HWND dialog, int control_id, int index, BOOL double_click);
// A key pressed in the dialog, as the dialog manager of a real system
// handles it: VK_TAB moves the focus to the next control with WS_TABSTOP
// (with shift the previous one), VK_ESCAPE presses Cancel (IDCANCEL),
// VK_RETURN types a line break in a multi-line edit with ES_WANTRETURN,
// presses a focused push button, else the default button
// (BS_DEFPUSHBUTTON, else IDOK); any other key goes to the focused control
// as WM_KEYDOWN (an edit moves its caret with the arrows, VK_HOME, VK_END,
// VK_PRIOR and VK_NEXT, with shift extending the selection, and deletes
// with VK_DELETE). FALSE when the
// dialog's thread did not take it within 10 seconds.
WIN32_API BOOL win32_drive_key(HWND dialog, UINT key, BOOL shift);
// Sends WM_CLOSE to the dialog, as its close box would.
WIN32_API BOOL win32_drive_close(HWND dialog);
// Runs fn(argument) on the window's thread (inside its message loop) and
// waits for it, up to 10 seconds. TRUE when it ran.
WIN32_API BOOL win32_drive_call(HWND window, void (*fn)(void *), void *argument);

// A text picture of the window and its visible descendants laid out by
// their rectangles: one character cell is 4 x 6 pixels; frames and group
// boxes are boxes of '+', '-' and '|', buttons read "[ OK ]", edit
// controls show their lines, list boxes their entries ('>' marks a
// selected one), labels their text aligned as their style says; each row
// ends with '\n'. Text is UTF-8 and cells are screen cells: a wide
// character takes two (the second holds nothing), a combining mark shares
// its letter's, a byte that begins no UTF-8 character shows as U+FFFD. An
// edit control costs the lines it shows, not its whole text. Writes at most size-1 characters and a terminator;
// answers the length of the whole picture (which may exceed size), 0 for
// an invalid window.
WIN32_API size_t win32_render_window(HWND window, char *buffer, size_t size);
// The same picture for a front end that shows it to a person: the caller
// sets the cell size in pixels (6 x 14 gives one cell per character of the
// editor's "Courier New" 14 and fits the "FEDIT" dialog in 80 x 24); each
// edit control's lines scroll so that its caret stays in view (the view is
// kept with the control and moves only when the caret would leave it).
// The picture's cells of the focused control, and of the caret when the
// focus is an edit control, come back in view (-1 when none). A view with
// no cell size draws as win32_render_window.
struct win32_render_view {
  int cell_width, cell_height;                                      // in
  int caret_row, caret_column;                                      // out
  int focus_row0, focus_column0, focus_row1, focus_column1;         // out, inclusive
};
WIN32_API size_t win32_render_window_view(HWND window, win32_render_view *view, char *buffer, size_t size);

// One line per window of the tree, indented by depth: class, id, style,
// rectangle in the parent's client area, text. Same buffer rules.
WIN32_API size_t win32_describe_window(HWND window, char *buffer, size_t size);

// The last message box: caption and text copied (terminated, cut to the
// sizes) and the number of boxes shown so far in the process.
WIN32_API int win32_last_message_box(char *caption, size_t caption_size, char *text, size_t text_size);
// A front end (a terminal, say) that shows message boxes to a person:
// from now on MessageBoxA calls hook(owner, text, caption, type) on the
// caller's thread and answers the hook's answer (IDOK, IDCANCEL, IDYES or
// IDNO); null gives back the display-less default (a line on standard
// error, the default button). Boxes are counted for win32_last_message_box
// either way. Answers the hook it replaces.
typedef int (*win32_message_box_hook)(HWND owner, const char *text, const char *caption, UINT type);
WIN32_API win32_message_box_hook win32_set_message_box_hook(win32_message_box_hook hook);

// Counts of MessageBeep and PlaySoundA calls so far; the last sound name
// and flags (name cut to size-1 characters, "" for a null name).
WIN32_API int win32_beep_count(void);
WIN32_API int win32_sound_count(void);
WIN32_API void win32_last_sound(char *name, size_t size, DWORD *flags);

// For tests only: RegisterClassA of this class name (ignoring case, for any
// instance) fails with ERROR_NOT_ENOUGH_MEMORY from now on; null clears.
WIN32_API void win32_debug_refuse_class(const char *class_name);
