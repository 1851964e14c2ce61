// The text-file editor dialog "FEDIT".
#include <cstdio>
#include <cstring>

#include "dialogs/fedit.h"
#include "dialogs/fedit_files.h"
#include "dialogs/stddlg.h"
#include "runtime/ama.h"

namespace {

constexpr int edit_control = 101;
constexpr int cut_button = 102;
constexpr int copy_button = 103;
constexpr int paste_button = 104;
constexpr size_t longest_path = 255;
constexpr char message_caption[] = "Edit file";

// The file being edited, as the caller passed it (not copied).
const char *editor_path = nullptr;
// Set at opening when the file exists but could not be read: OK must not
// replace it with what the editor holds.
bool editor_load_failed = false;

const font_spec editor_font = {"Courier New", 14, 0};

void font_clean_up(HWND dialog) {
  HWND edit = GetDlgItem(dialog, edit_control);
  HFONT font = reinterpret_cast<HFONT>(SendMessageA(edit, WM_GETFONT, 0, 0));
  SendMessageA(edit, WM_SETFONT, 0, FALSE);
  if (font) DeleteObject(font);
}

void tell(HWND dialog, const char *what) {
  char text[longest_path + 96];
  std::snprintf(text, sizeof text, "%s %s", editor_path, what);
  MessageBoxA(dialog, text, message_caption, MB_OK | MB_ICONEXCLAMATION);
}

void initialise(HWND dialog) {
  HWND edit = GetDlgItem(dialog, edit_control);
  SendMessageA(edit, WM_SETFONT, reinterpret_cast<WPARAM>(font_from_spec(&editor_font)), TRUE);
  editor_load_failed = fedit_load(edit, editor_path) == fedit_unreadable;
  SetFocus(edit);
  PostMessageA(edit, EM_SETSEL, 0, 0);
}

// OK: the answer for stddlg_proc (65535 keeps the dialog open).
int32_t save(HWND dialog) {
  if (editor_load_failed) {
    tell(dialog, "could not be read when the editor opened, so it was not saved.");
    return stddlg_answer_special;
  }
  char *text = get_edit_text(dialog, edit_control, nullptr, 0, 1);
  if (!text) {
    tell(dialog, "was not saved: the text could not be taken from the editor.");
    return stddlg_answer_special;
  }
  fedit_backup(editor_path);
  int saved = fedit_save(editor_path, text);
  ama_free(text);
  if (!saved) {
    tell(dialog, "could not be written; it is unchanged.");
    return stddlg_answer_special;
  }
  font_clean_up(dialog);
  return 0;
}

void clipboard_button(HWND dialog, int32_t button) {
  HWND edit = GetDlgItem(dialog, edit_control);
  if (button == cut_button) SendMessageA(edit, WM_CUT, 0, 0);
  if (button == copy_button) SendMessageA(edit, WM_COPY, 0, 0);
  if (button == paste_button) SendMessageA(edit, WM_PASTE, 0, 0);
  SetFocus(edit);
}

}  // namespace

int32_t fedit_callback(HWND dialog, int32_t event, int32_t value) {
  switch (event) {
    case stddlg_event_init: initialise(dialog); return 0;
    case stddlg_event_cancel: font_clean_up(dialog); return 0;
    case stddlg_event_ok: return save(dialog);
    case stddlg_event_button: clipboard_button(dialog, value); return 0;
    default: return 0;
  }
}

int edit_text_file_with(const char *path, const char *template_name) {
  if (!path || !*path || std::strlen(path) > longest_path) {
    MessageBeep(MB_DEFAULT_BEEP);
    return 0;
  }
  editor_path = path;
  editor_load_failed = false;
  return stddlg_run(template_name, fedit_callback) == IDOK ? 1 : 0;
}

int edit_text_file(const char *path) { return edit_text_file_with(path, "FEDIT"); }
