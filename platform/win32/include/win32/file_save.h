// Saving new contents over a file without losing it, its links or its
// owner: what an editor needs of the file system, beyond the C run-time.
//
// win32_file_identify_handle(handle, identity) records which file an open
// C run-time handle reads (its device and inode, and the name the kernel
// resolved it to); win32_file_identify_missing(path, identity) records that
// path named no file. A caller that loads a file and later saves it keeps
// the record and hands it to the save, which then writes that file or
// refuses.
//
// win32_save_file(path, backup, data, size, flags, loaded, report) writes
// exactly `size` bytes as the new contents of the file that was loaded:
//
// - The name is resolved once, by the kernel, at the save: the directory
//   the file was found in when it was loaded is opened, and the file in it
//   never through a symbolic link and never waiting (a FIFO put there opens
//   at once and is refused). When what is there now is not the file that
//   was loaded (another file, a link, nothing at all; or, for a file that
//   did not exist at load, anything), the save answers
//   WIN32_SAVE_NOT_LOADED_FILE and changes nothing. A link loaded through
//   is followed at the load: the save writes the file the link named then;
//   the link stays. loaded may be null: the file now at path, never
//   through a link, is written.
// - Only a regular file is replaced; a file without any write permission
//   bit is read-only (the read-only attribute) for every caller, root
//   included; one the caller may not write is refused as well.
// - The usual way: a new file in the target's own directory, under an
//   unpredictable name made exclusively (never through an existing name or
//   link), gets the old file's permissions, owner, group and every extended
//   attribute (POSIX ACLs, user.* notes) before any byte goes in; then the
//   data, a sync, the rename over the target and a sync of the directory. A
//   crash leaves the old file or the new one.
// - In place, so that every name sees the change, when the file has other
//   hard links, when no new file can be made beside it (a directory the
//   caller may not write), when the new file could not be given the old
//   owner, or when the kernel refuses the rename for that one name (a
//   bind-mounted file: EBUSY; EPERM; EXDEV). Without a backup the save then
//   answers WIN32_SAVE_NO_BACKUP and changes nothing, unless flags hold
//   WIN32_SAVE_WITHOUT_BACKUP. The new length is reserved before the first
//   byte is overwritten, and a failure after that writes the old contents
//   back.
// - backup (null: none) receives the old contents through a temporary file
//   of its own with the old file's permissions, owner, group and extended
//   attributes, put in place only once the file holds the new contents: a
//   save that is refused or fails leaves an earlier backup exactly as it
//   was. A backup that cannot be made does not stop the usual way.
// - A file that did not exist at load is created (mode 0666 less the
//   umask), exclusively: a name that appeared meanwhile is refused.
//
// On every failure the file is as it was, byte for byte, and no temporary
// file is left. Answers the status; report (may be null) gets the details.
#pragma once

#include <cstddef>

#include "types.h"

enum win32_save_status : DWORD {
  WIN32_SAVE_DONE = 0,
  WIN32_SAVE_READ_ONLY = 1,    // no write permission bit at all
  WIN32_SAVE_DENIED = 2,       // the caller may not write the file
  WIN32_SAVE_NOT_REGULAR = 3,  // a directory, device, FIFO or socket
  WIN32_SAVE_NO_BACKUP = 4,    // would write in place without a backup: nothing done
  WIN32_SAVE_FAILED = 5,       // the write failed (report->error says why); file unchanged
  WIN32_SAVE_NOT_LOADED_FILE = 6,  // the name holds another file, a link or nothing now: nothing done
};

#define WIN32_SAVE_WITHOUT_BACKUP 0x1

struct win32_save_report {
  BOOL in_place;     // written in place (other links, no room for a new file beside it)
  BOOL backup_made;  // backup holds the old contents
  DWORD error;       // the Win32 error of the failing step, 0 when none
};

// What a save needs to know of the file that was loaded; the caller keeps
// it and never looks inside.
#define WIN32_FILE_PLACE_ROOM 4096
struct win32_file_identity {
  DWORD state;  // 0: nothing recorded (a save refuses), 1: a file, 2: no file
  unsigned long long device;
  unsigned long long inode;
  char place[WIN32_FILE_PLACE_ROOM];  // the platform's own name of it
};

// Records the file open on a C run-time handle. FALSE (state 0) when it
// cannot be told.
WIN32_API BOOL win32_file_identify_handle(int handle, win32_file_identity *identity);
// Records that path names no file (where it would be made).
WIN32_API BOOL win32_file_identify_missing(const char *path, win32_file_identity *identity);

WIN32_API DWORD win32_save_file(const char *path, const char *backup, const void *data, size_t size, DWORD flags,
                                const win32_file_identity *loaded, win32_save_report *report);
