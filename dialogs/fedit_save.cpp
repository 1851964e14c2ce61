// The editor's backup copy and save.
#include <cstdio>
#include <cstring>
#include <string>

#include "dialogs/fedit.h"
#include "dialogs/fedit_files.h"
#include "textfile/file_wrappers.h"

namespace {
// The edited path and the backup path made from it hold at most this many
// characters.
constexpr size_t backup_path_room = 255;
constexpr char backup_extension[] = ".BAK";
constexpr char temporary_suffix[] = ".$ED";
}  // namespace

void fedit_backup(const char *path) {
  char backup[backup_path_room + 1];
  if (std::strlen(path) > backup_path_room) return;
  std::strcpy(backup, path);
  char *extension = path_extension(backup);
  if (!extension) return;
  if (static_cast<size_t>(extension - backup) + sizeof backup_extension - 1 > backup_path_room) return;
  std::strcpy(extension, backup_extension);
  copy_file(backup, path);  // no backup does not stop the save
}

int fedit_save(const char *path, const char *text) {
  crt_stat_record old;
  bool replacing = crt_stat(path, &old) == 0;
  // A file that may not be written is not replaced behind its back.
  if (replacing && crt_access(path, 2) != 0) return 0;
  std::string temporary = std::string(path) + temporary_suffix;
  FILE *file = stream_open(temporary.c_str(), "wt");
  if (!file) return 0;
  // The old file's permissions go to the new one before the text does, so
  // the text is never open to more readers than the old file was.
  bool written = !replacing || crt_chmod(temporary.c_str(), old.mode) == 0;
  for (const char *at = text; *at && written; ++at) written = std::fputc(*at, file) != EOF;
  // On disk before it takes the old file's place, so that a crash leaves
  // the old text or the new one, never an empty file.
  if (written && crt_fcommit(file) != 0) written = false;
  if (stream_close(file) != 0) written = false;
  if (written && MoveFileExA(temporary.c_str(), path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return 1;
  // A move that took place but could not be synced still saved the text.
  if (written && crt_access(temporary.c_str(), 0) != 0) return 1;
  crt_remove(temporary.c_str());
  return 0;
}
