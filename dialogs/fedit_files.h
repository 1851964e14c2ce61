// The editor's file steps: loading a file into the edit control, the
// backup copy and the save.
#pragma once

#include "win32.h"

enum fedit_load_result {
  fedit_loaded,      // read to its end
  fedit_missing,     // no such file: the editor starts empty
  fedit_unreadable,  // exists but could not be read (wholly or in part)
};
// Inserts the file's lines, in pieces of at most 255 characters, each
// followed by CR LF, at the caret of the edit control.
fedit_load_result fedit_load(HWND edit, const char *path);
// Copies path to its name with the extension replaced by ".BAK"; nothing
// when the name has no extension, the backup name would not fit 255
// characters, or the backup would be the file itself.
void fedit_backup(const char *path);
// Writes text (LF line ends) to path in text mode through a temporary file
// beside it (path + ".$ED"), committed to disk and then renamed over path
// in one step, so path always holds the old text or the whole new one. The
// new file gets the old one's permissions (not its owner: it belongs to
// whoever saves). 1 when saved; 0 when nothing was changed on disk: the
// temporary file could not be written, or path exists but may not be
// written (a read-only file stays as it is).
int fedit_save(const char *path, const char *text);
