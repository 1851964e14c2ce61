// A dialog item's text in an allocated string.
#include "dialogs/stddlg.h"
#include "runtime/ama.h"

namespace {
constexpr ama_id text_dup_id = 13803;
}

char *dlg_item_text_dup(HWND dialog, int control_id, char **slot) {
  if (*slot) ama_free(*slot);
  *slot = nullptr;
  char text[256];
  GetDlgItemTextA(dialog, control_id, text, sizeof text);
  if (!text[0]) return nullptr;
  *slot = ama_strdup(text, text_dup_id);
  return *slot;
}
