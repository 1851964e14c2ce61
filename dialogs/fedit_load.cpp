// Loading a file into the editor's control.
#include <string>

#include "dialogs/fedit_files.h"
#include "textfile/file_wrappers.h"

namespace {

constexpr unsigned int read_piece = 65536;

// Why a file's bytes cannot all be held by the control, or fedit_loaded.
fedit_load_result unsafe_bytes(const std::string &bytes) {
  if (bytes.size() >= 2 && ((bytes[0] == '\xFF' && bytes[1] == '\xFE') || (bytes[0] == '\xFE' && bytes[1] == '\xFF')))
    return fedit_wide_text;
  if (bytes.find('\0') != std::string::npos) return fedit_has_nul;
  for (size_t at = bytes.find('\r'); at != std::string::npos; at = bytes.find('\r', at + 1))
    if (at + 1 == bytes.size() || bytes[at + 1] != '\n') return fedit_has_lone_cr;
  return fedit_loaded;
}

// The control's form of the file: CR LF after every line.
std::string control_text(const std::string &bytes) {
  std::string text;
  text.reserve(bytes.size() + bytes.size() / 16 + 2);
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r')) text += '\r';
    text += bytes[i];
  }
  if (!text.empty() && text.back() != '\n') text += "\r\n";
  return text;
}

}  // namespace

fedit_load_result fedit_examine(const char *path) {
  DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? fedit_missing : fedit_unreadable;
  }
  if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) return fedit_not_regular;
  crt_stat_record st;
  if (crt_stat(path, &st) != 0) return fedit_unreadable;
  if (!(st.mode & CRT_S_IFREG)) return fedit_not_regular;
  return st.size > fedit_largest_file ? fedit_too_large : fedit_loaded;
}

fedit_load_result fedit_load(HWND edit, const char *path, win32_file_identity *identity) {
  identity->state = 0;
  fedit_load_result kind = fedit_examine(path);
  // A save writes only the file recorded here, so a file that cannot be
  // recorded is not edited at all: every save would be refused.
  if (kind == fedit_missing) return win32_file_identify_missing(path, identity) ? kind : fedit_unidentified;
  if (kind != fedit_loaded) return kind;
  int file = handle_open(path, CRT_O_RDONLY | CRT_O_BINARY, 0);
  if (file == -1) return fedit_unreadable;
  // The file this handle reads is the one a save may write.
  if (!win32_file_identify_handle(file, identity)) {
    handle_close(file);
    return fedit_unidentified;
  }
  std::string bytes;
  std::string piece(read_piece, '\0');
  int got;
  while ((got = crt_read(file, piece.data(), read_piece)) > 0) {
    bytes.append(piece, 0, static_cast<size_t>(got));
    if (static_cast<long long>(bytes.size()) > fedit_largest_file) break;  // it grew while being read
  }
  handle_close(file);
  if (got < 0) return fedit_unreadable;
  if (static_cast<long long>(bytes.size()) > fedit_largest_file) return fedit_too_large;
  if ((kind = unsafe_bytes(bytes)) != fedit_loaded) return kind;
  std::string text = control_text(bytes);
  SendMessageA(edit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
  return fedit_loaded;
}

const char *fedit_load_problem(fedit_load_result result) {
  switch (result) {
    case fedit_unreadable: return "could not be read";
    case fedit_not_regular: return "is not a regular file (a directory, device or pipe)";
    case fedit_too_large: return "is larger than the editor takes (64 MiB)";
    case fedit_has_nul: return "holds zero bytes (binary data)";
    case fedit_has_lone_cr: return "holds a CR that does not end a line";
    case fedit_wide_text: return "is UTF-16 text, not single-byte text";
    case fedit_unidentified: return "cannot be told apart from a file put in its place later (no record of it could be made)";
    default: return "";
  }
}
