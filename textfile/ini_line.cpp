#include <cstdio>

#include "textfile/ini_file.h"

int read_ini_line(FILE *file, char *buffer, int size) {
  int stored = 0;
  bool read_any = false;
  bool cut = false;
  for (int c; (c = std::getc(file)) != EOF;) {
    read_any = true;
    if (stored < size - 1)
      buffer[stored++] = static_cast<char>(c);
    else if (c != '\n')
      cut = true;  // read on to the line's end, and drop it
    if (c == '\n') break;
  }
  buffer[stored] = '\0';
  if (!read_any) return 0;
  return cut ? 2 : 1;
}
