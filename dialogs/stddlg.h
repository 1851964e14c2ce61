// Standard dialog support: the shared dialog procedure stddlg_proc, the
// runner stddlg_run that hands a dialog's events to one callback, and the
// small window and drawing routines dialogs use.
//
// Dialogs live on the thread that creates them and every routine here runs
// there. The callback slot is one process-wide value without a lock:
// dialogs are run through stddlg_run from one thread at a time.
#pragma once

#include <cstdint>

#include "win32.h"

// Events sent to a stddlg_callback (value in brackets).
enum stddlg_event : int32_t {
  stddlg_event_init = 1,          // (0) answer 1 when the callback set the focus itself
  stddlg_event_cancel = 2,        // (0) answer ignored; the dialog ends with 2
  stddlg_event_ok = 3,            // (0) 65535 keeps the dialog open; else it ends with 1
  stddlg_event_help = 4,          // (0) answer ignored; the dialog stays open
  stddlg_event_button = 5,        // (button id) 65535 ends the dialog with the id
  stddlg_event_list_double = 6,   // (list id) 65535 ends the dialog with the id
  stddlg_event_edit_change = 8,   // (edit id) answer ignored
  stddlg_event_selection = 9,     // (list or combo id) answer ignored
};
// The answer that keeps (OK) or ends (other buttons, list double-click) a dialog.
constexpr int32_t stddlg_answer_special = 65535;

typedef int32_t (*stddlg_callback)(HWND dialog, int32_t event, int32_t value);

// A compact font description.
struct font_spec {
  char face[32];   // empty: "System"
  int16_t height;  // positive: cell height; negative: character height
  uint8_t flags;   // font_spec_bold | font_spec_italic | font_spec_fixed | font_spec_oem
};
constexpr uint8_t font_spec_bold = 1;
constexpr uint8_t font_spec_italic = 2;
constexpr uint8_t font_spec_fixed = 4;
constexpr uint8_t font_spec_oem = 8;

// An entry of an owner-drawn list, linked into a chain that its owner
// builds and frees. Only flags, next and text are used here.
struct list_entry {
  uint32_t flags;  // list_entry_selected | list_entry_focus
  list_entry *next;
  intptr_t data;  // the owner's own value
  const char *text;
};
constexpr uint32_t list_entry_selected = 1;
constexpr uint32_t list_entry_focus = 4;

// The dialog procedure of every dialog run by stddlg_run (exported).
extern "C" INT_PTR CALLBACK stddlg_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
// The per-window step of set_children_font (exported); always TRUE.
extern "C" BOOL CALLBACK enum_children(HWND child, LPARAM font);

// Runs the modal dialog "template_name" of the module's resources with the
// host's window as owner, serving its events to callback; restores the
// previous callback afterwards. The dialog's result, or -1 when it cannot
// be created.
INT_PTR stddlg_run(const char *template_name, stddlg_callback callback);
// Gives every descendant of window the font (WM_SETFONT, redraw when the
// font is not null), except controls with ids 7001 to 7050.
void set_children_font(HWND window, HFONT font);
// Centres window over its parent's client area (the screen without a
// parent), no nearer than 5 to the left and top edges. Null does nothing.
void centre_window(HWND window);
// A modeless dialog from the module's template; its window, or null.
HWND dialog_from_resource(const char *template_name, HWND parent, DLGPROC proc);
// A new font (the caller deletes it), or null.
HFONT font_from_spec(const font_spec *spec);
// Fills rect with the background of a selected or plain entry and sets the
// dc's text and background colours to match.
void paint_item_background(HDC dc, const RECT *rect, int selected);
// Draws one entry: background, its text 2 units in, the focus rectangle
// when the entry has the focus.
void draw_list_item(const list_entry *entry, HDC dc, const RECT *rect, int selected);
// Puts the selected entries' texts, each followed by CR LF, on the
// clipboard in CF_TEXT. 1 when done; 0 when nothing is selected (the
// clipboard is then untouched) or the block cannot be had.
int copy_list_to_clipboard(list_entry *const *first, HWND window);
// window's rectangle relative to its parent's window rectangle, into out;
// answers its right edge.
LONG window_rect_in_parent(HWND window, RECT *out);
// Frees the string in *slot (ama_free) and puts in a copy of the control's
// text (at most 255 characters, ID 13803): its address, or null (also for
// an empty text, which leaves the slot null).
char *dlg_item_text_dup(HWND dialog, int control_id, char **slot);
