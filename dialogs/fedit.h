// The text-file editor dialog and the file routines it is built on.
//
// edit_text_file shows a file in the multi-line edit control 101 of the
// dialog "FEDIT" (OK 1, Cancel 2, cut 102, copy 103, paste 104) in
// "Courier New"; OK saves the previous contents as NAME.BAK and writes the
// text back with CR LF line ends. One editor at a time, on the thread that
// calls it.
//
// The file is loaded whole, lines of any length as they are; the only
// change a save makes to bytes it did not edit is a bare LF written as CR
// LF (and a last line without a line end given one). A file whose bytes
// the control cannot hold unchanged (a NUL, a lone CR, UTF-16 text) opens
// with a message and is never saved; a path that is not a regular file
// (directory, device, pipe) is refused with a message before it is read.
//
// The save never loses what is on disk (win32_save_file) and writes only the
// file that was loaded (a symbolic link's target as it was at the load):
// when the name holds another file, a link or nothing by then, it refuses
// and says so. Owner, group, permissions and extended attributes (ACLs)
// are kept on the file and its backup, a file with
// other hard links or in a directory that may not be written is written in
// place (after the backup, or after the user agreed to go without one), a
// read-only file is refused for every user. When the save is refused or
// fails, a message box says why, nothing is changed (the earlier backup
// neither) and the dialog stays open with the text (Cancel then leaves).
#pragma once

#include "win32.h"

// 1 when the user closed the dialog with OK (and the file was saved), 0
// otherwise. A null or empty path, or one longer than 255 characters,
// beeps and answers 0. The caller keeps path alive until the call returns.
int edit_text_file(const char *path);
// The same with another template that has the controls above.
int edit_text_file_with(const char *path, const char *template_name);
// The editor's stddlg_callback.
int32_t fedit_callback(HWND dialog, int32_t event, int32_t value);

// The text of an edit control (control_id 0: window is the control).
// buffer null: a new block (ama_free it; ID 13802) of the whole text, with
// EM_FMTLINES switched on first when unformat is set; null when the block
// cannot be had. Otherwise at most length characters go into buffer, which
// holds at least length + 2 bytes. unformat nonzero removes every CR and
// ends a non-empty multi-line text with LF. Answers the buffer.
char *get_edit_text(HWND window, int control_id, char *buffer, int length, int unformat);
// Copies source to destination in binary mode: 1 when the whole file was
// copied; 0 when same_file says they are one file, or on any failure.
int copy_file(const char *destination, const char *source);
// 1 when the name parts are equal ignoring case and both files exist with
// the same size and the same last-access time to the second; else 0.
int same_file(const char *first, const char *second);
// The last '.' of the path's name part, or null.
const char *path_extension(const char *path);
char *path_extension(char *path);
