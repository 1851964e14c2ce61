// Saving new contents over a file without losing it, its links or its
// owner: what an editor needs of the file system, beyond the C run-time.
//
// win32_save_file(path, backup, data, size, flags, report) writes exactly
// `size` bytes as the new contents of the file that `path` names:
//
// - A symbolic link is followed (to its final target); the link stays.
// - Only a regular file is replaced; a file without any write permission
//   bit is read-only (the read-only attribute) for every caller, root
//   included; one the caller may not write is refused as well.
// - The usual way: a new file in the target's own directory, under an
//   unpredictable name made exclusively (never through an existing name or
//   link), gets the old file's permissions, owner and group before any byte
//   goes in; then the data, a sync, the rename over the target and a sync of
//   the directory. A crash leaves the old file or the new one.
// - In place, so that every name sees the change, when the file has other
//   hard links, when no new file can be made beside it (a directory the
//   caller may not write) or when the new file could not be given the old
//   owner. The backup is made first; when none can be made (or none is
//   asked for) the save answers WIN32_SAVE_NO_BACKUP and changes nothing,
//   unless flags hold WIN32_SAVE_WITHOUT_BACKUP. The new length is reserved
//   before the first byte is overwritten, and a failure after that writes
//   the old contents back.
// - backup (null: none) receives the old contents before the file changes,
//   through a temporary file of its own with the old file's permissions,
//   owner and group, renamed into place only when complete, so an earlier
//   backup is never cut short or left in the open. When the save is refused
//   or fails before the file changes, the earlier backup stays as it was
//   (in the usual way the backup is made after the new text is safely on
//   disk). A backup that cannot be made does not stop the usual way.
// - A missing file is created (mode 0666 less the umask).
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
};

#define WIN32_SAVE_WITHOUT_BACKUP 0x1

struct win32_save_report {
  BOOL in_place;     // written in place (other links, no room for a new file beside it)
  BOOL backup_made;  // backup holds the old contents
  DWORD error;       // the Win32 error of the failing step, 0 when none
};

WIN32_API DWORD win32_save_file(const char *path, const char *backup, const void *data, size_t size, DWORD flags,
                                win32_save_report *report);
