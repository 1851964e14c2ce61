// An edit control's text, optionally with LF line ends.
#include <cstring>

#include "dialogs/fedit.h"
#include "runtime/ama.h"

namespace {
// Tags this file's ama_malloc request for the buffer that get_edit_text hands back.
constexpr ama_id edit_text_id = 13802;

// Removes every CR in place; the new length.
size_t remove_cr(char *text) {
  // Writing never gets ahead of reading, so one buffer serves both: "a\r\r\nb" becomes "a\nb" and
  // 3 is returned.
  char *out = text;
  for (const char *in = text; *in; ++in)
    if (*in != '\r') *out++ = *in;
  *out = '\0';
  return static_cast<size_t>(out - text);
}
}  // namespace

char *get_edit_text(HWND window, int control_id, char *buffer, int length, int unformat) {
  if (control_id != 0) window = GetDlgItem(window, control_id);
  if (!buffer) {
    // Sent before the length is asked for, because it makes a multiline control add CR CR LF at
    // its wrapped lines, which lengthens the text.
    if (unformat) SendMessageA(window, EM_FMTLINES, TRUE, 0);
    length = GetWindowTextLengthA(window);
    if (length < 0) length = 0;
    // The 4 spare bytes hold the terminator and the LF that may be appended below.
    buffer = static_cast<char *>(ama_malloc(static_cast<uint32_t>(length) + 4, edit_text_id));
    if (!buffer) return nullptr;
  }
  if (length < 0) length = 0;
  buffer[0] = '\0';
  GetWindowTextA(window, buffer, length + 1);
  if (!unformat) return buffer;
  size_t end = remove_cr(buffer);
  bool multi_line = (static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE)) & ES_MULTILINE) != 0;
  if (multi_line && end > 0 && buffer[end - 1] != '\n') {
    buffer[end] = '\n';
    buffer[end + 1] = '\0';
  }
  return buffer;
}
