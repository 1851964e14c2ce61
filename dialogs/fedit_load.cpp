// Loading a file into the editor's control.
#include <cstdio>

#include "dialogs/fedit_files.h"
#include "textfile/file_wrappers.h"
#include "textfile/text_routines.h"

fedit_load_result fedit_load(HWND edit, const char *path) {
  FILE *file = stream_open(path, "rt");
  if (!file) return crt_access(path, 0) == 0 ? fedit_unreadable : fedit_missing;
  char piece[256];
  while (std::fgets(piece, sizeof piece, file)) {
    trim_crlf(piece);
    SendMessageA(edit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(piece));
    SendMessageA(edit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>("\r\n"));
  }
  bool failed = std::ferror(file) != 0;
  stream_close(file);
  return failed ? fedit_unreadable : fedit_loaded;
}
