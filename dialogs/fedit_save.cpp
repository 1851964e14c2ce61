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
  std::string temporary = std::string(path) + temporary_suffix;
  FILE *file = stream_open(temporary.c_str(), "wt");
  if (!file) return 0;
  bool written = true;
  for (const char *at = text; *at && written; ++at) written = std::fputc(*at, file) != EOF;
  if (stream_close(file) != 0) written = false;
  // The run-time cannot rename over an existing file: the old one goes
  // first, once the new text is safely in the temporary file (and the old
  // contents in the backup).
  if (written && crt_access(path, 0) == 0 && crt_remove(path) != 0) written = false;
  if (written && crt_rename(temporary.c_str(), path) != 0) return 0;  // the text stays in the temporary file
  if (!written) crt_remove(temporary.c_str());
  return written ? 1 : 0;
}
