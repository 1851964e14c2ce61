// The editor's save and the name of its backup.
#include <cstring>

#include "dialogs/fedit.h"
#include "dialogs/fedit_files.h"

namespace {
// The edited path and the backup path made from it hold at most this many
// characters.
constexpr size_t backup_path_room = 255;
constexpr char backup_extension[] = ".BAK";
}  // namespace

// Use backup only on true: a failed call may leave it unset or holding the plain path. "notes.txt"
// gives "notes.BAK".
bool fedit_backup_path(const char *path, char (&backup)[256]) {
  static_assert(sizeof backup == backup_path_room + 1);
  if (std::strlen(path) > backup_path_room) return false;
  std::strcpy(backup, path);
  char *extension = path_extension(backup);
  if (!extension) return false;
  // The new extension can be longer than the old one ("a.c" becomes "a.BAK"), so the length is
  // checked again: its 4 characters must start at offset 251 or lower.
  if (static_cast<size_t>(extension - backup) + sizeof backup_extension - 1 > backup_path_room) return false;
  std::strcpy(extension, backup_extension);
  return true;
}

std::string fedit_disk_text(const char *text) {
  std::string disk;
  disk.reserve(std::strlen(text) + 64);
  for (const char *at = text; *at; ++at) {
    // Adds a CR without looking at the byte before, so text must come with its CRs already
    // removed, as get_edit_text does when unformat is set.
    if (*at == '\n') disk += '\r';
    disk += *at;
  }
  return disk;
}

DWORD fedit_save(const char *path, const win32_file_identity *loaded, const char *text, bool without_backup,
                 win32_save_report *report) {
  char backup[backup_path_room + 1];
  bool has_backup = fedit_backup_path(path, backup);
  std::string disk = fedit_disk_text(text);
  // A path that yields no backup name is passed on with a null backup instead of being refused
  // here.
  return win32_save_file(path, has_backup ? backup : nullptr, disk.data(), disk.size(),
                         without_backup ? WIN32_SAVE_WITHOUT_BACKUP : 0, loaded, report);
}
