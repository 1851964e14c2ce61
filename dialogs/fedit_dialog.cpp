// The text-file editor dialog "FEDIT".
#include <cstdio>
#include <cstring>

#include "dialogs/fedit.h"
#include "dialogs/fedit_files.h"
#include "dialogs/stddlg.h"
#include "core/host_interface.h"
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
// Set at opening when the file exists but its bytes are not in the
// editor (unreadable, or bytes the control cannot hold): OK must not
// replace it with what the editor holds.
fedit_load_result editor_load = fedit_loaded;
// Which file was loaded (or that none was there): the only file OK writes.
win32_file_identity editor_identity;

const font_spec editor_font = {"Courier New", 14, 0};

void font_clean_up(HWND dialog) {
  HWND edit = GetDlgItem(dialog, edit_control);
  HFONT font = reinterpret_cast<HFONT>(SendMessageA(edit, WM_GETFONT, 0, 0));
  SendMessageA(edit, WM_SETFONT, 0, FALSE);
  if (font) DeleteObject(font);
}

// A message box about the file: its path, then what.
int tell(HWND dialog, UINT type, const char *what) {
  char text[longest_path + 320];
  std::snprintf(text, sizeof text, "%s %s", editor_path, what);
  return MessageBoxA(dialog, text, message_caption, type);
}

constexpr UINT warning = MB_OK | MB_ICONEXCLAMATION;

bool load_refused(fedit_load_result result) { return result != fedit_loaded && result != fedit_missing; }

void initialise(HWND dialog) {
  HWND edit = GetDlgItem(dialog, edit_control);
  SendMessageA(edit, WM_SETFONT, reinterpret_cast<WPARAM>(font_from_spec(&editor_font)), TRUE);
  editor_load = fedit_load(edit, editor_path, &editor_identity);
  if (load_refused(editor_load)) {
    char what[256];
    std::snprintf(what, sizeof what, "%s, so it cannot be edited safely: it is not shown and will not be saved.",
                  fedit_load_problem(editor_load));
    tell(dialog, warning, what);
  }
  SetFocus(edit);
  PostMessageA(edit, EM_SETSEL, 0, 0);
}

// Why a save changed nothing, told to the user; true when the user agreed
// to write in place without a backup.
bool tell_refusal(HWND dialog, DWORD status, const win32_save_report &report) {
  switch (status) {
    case WIN32_SAVE_READ_ONLY: tell(dialog, warning, "is read-only; it was not saved."); return false;
    case WIN32_SAVE_DENIED: tell(dialog, warning, "may not be written by this user; it was not saved."); return false;
    case WIN32_SAVE_NOT_REGULAR: tell(dialog, warning, "is not a regular file; it was not saved."); return false;
    case WIN32_SAVE_NOT_LOADED_FILE:
      tell(dialog, warning,
           "is no longer the file the editor opened (it was replaced, removed, or made a link since); it was not "
           "saved.");
      return false;
    case WIN32_SAVE_NO_BACKUP:
      // No is the default: a box nobody answers writes nothing.
      return tell(dialog, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2,
                  "must be written in place (it has other links, or its directory may not be written), and no "
                  "backup can be made. Save it without a backup?") == IDYES;
    default: {
      char what[160];
      std::snprintf(what, sizeof what, "could not be written (error %u%s); it is unchanged.",
                    static_cast<unsigned>(report.error),
                    report.error == ERROR_DISK_FULL ? ": the disk is full or the file would pass its size limit" : "");
      tell(dialog, warning, what);
      return false;
    }
  }
}

// OK: the answer for stddlg_proc (65535 keeps the dialog open).
int32_t save(HWND dialog) {
  if (load_refused(editor_load)) {
    char what[256];
    std::snprintf(what, sizeof what, "%s when the editor opened, so it was not saved.", fedit_load_problem(editor_load));
    tell(dialog, warning, what);
    return stddlg_answer_special;
  }
  char *text = get_edit_text(dialog, edit_control, nullptr, 0, 1);
  if (!text) {
    tell(dialog, warning, "was not saved: the text could not be taken from the editor.");
    return stddlg_answer_special;
  }
  win32_save_report report;
  DWORD status = fedit_save(editor_path, &editor_identity, text, false, &report);
  if (status != WIN32_SAVE_DONE && tell_refusal(dialog, status, report)) {
    status = fedit_save(editor_path, &editor_identity, text, true, &report);
    if (status != WIN32_SAVE_DONE) tell_refusal(dialog, status, report);
  }
  ama_free(text);
  if (status != WIN32_SAVE_DONE) return stddlg_answer_special;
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
  // Nothing but a regular file is opened: a pipe or a device would never
  // end, a directory is no text.
  if (fedit_examine(path) == fedit_not_regular) {
    editor_path = path;
    tell(reinterpret_cast<HWND>(host_get_info(host_info_window)), warning,
         "is not a regular file (a directory, device or pipe); it cannot be edited.");
    return 0;
  }
  editor_path = path;
  editor_load = fedit_loaded;
  editor_identity.state = 0;
  return stddlg_run(template_name, fedit_callback) == IDOK ? 1 : 0;
}

int edit_text_file(const char *path) { return edit_text_file_with(path, "FEDIT"); }
