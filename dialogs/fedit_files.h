// The editor's file steps: loading a file into the edit control and
// saving the edited text with its backup.
#pragma once

#include <string>

#include "win32.h"

enum fedit_load_result {
  fedit_loaded,       // read to its end and shown
  fedit_missing,      // no such file: the editor starts empty
  fedit_unreadable,   // exists but could not be read (wholly or in part)
  fedit_not_regular,  // a directory, device or pipe: never opened
  fedit_too_large,    // more than fedit_largest_file bytes
  fedit_has_nul,      // holds a zero byte
  fedit_has_lone_cr,  // a CR not followed by LF
  fedit_wide_text,    // starts with a UTF-16 byte-order mark
  fedit_unidentified, // which file it is could not be recorded: a save could not tell it from one put there later
};
// The largest file the editor takes.
constexpr long long fedit_largest_file = 64LL << 20;

// What kind of file path names, without opening it: fedit_loaded for a
// regular file that fits, fedit_missing, fedit_not_regular, fedit_too_large
// or fedit_unreadable.
fedit_load_result fedit_examine(const char *path);
// Reads the whole file in binary mode and, when every byte can be held by
// the edit control unchanged, inserts it at the control's caret: whole
// lines of any length, each ending in CR LF (a bare LF becomes CR LF, and
// a last line without a line end gets one). A file that holds a NUL, a
// lone CR or UTF-16 text is left out of the control: saving it would change
// bytes. The path is examined first (fedit_examine): nothing but a regular
// file is opened. identity records the file that was read (or, for
// fedit_missing, that there was none), for fedit_save.
fedit_load_result fedit_load(HWND edit, const char *path, win32_file_identity *identity);
// The reason a load result gives for not editing a file, "" for
// fedit_loaded and fedit_missing.
const char *fedit_load_problem(fedit_load_result result);

// The backup path of path: the extension of the name part replaced by
// ".BAK". false when the name has no extension or the backup name would
// not fit 255 characters.
bool fedit_backup_path(const char *path, char (&backup)[256]);
// Text with LF line ends as it goes to disk: every LF as CR LF.
std::string fedit_disk_text(const char *text);
// Saves text (LF line ends) over the file fedit_load read from path (loaded:
// its identity), CR LF on disk, its old contents going to the backup of
// fedit_backup_path (see win32_save_file: links, owner, permissions and
// extended attributes are kept, a name that holds another file now is
// refused, and a failure changes nothing). WIN32_SAVE_NO_BACKUP asks the
// caller whether to write in place without a backup; without_backup then
// lets the save go on.
DWORD fedit_save(const char *path, const win32_file_identity *loaded, const char *text, bool without_backup,
                 win32_save_report *report);
