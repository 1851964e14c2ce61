// Copying the selected entries of a list to the clipboard.
#include <cstring>

#include "dialogs/stddlg.h"

int copy_list_to_clipboard(list_entry *const *first, HWND window) {
  size_t total = 0;
  for (const list_entry *entry = first ? *first : nullptr; entry; entry = entry->next)
    if (entry->flags & list_entry_selected) total += std::strlen(entry->text ? entry->text : "") + 2;
  if (total == 0) return 0;
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, total + 1);
  if (!block) return 0;
  char *out = static_cast<char *>(GlobalLock(block));
  if (!out) {
    GlobalFree(block);
    return 0;
  }
  for (const list_entry *entry = *first; entry; entry = entry->next) {
    if (!(entry->flags & list_entry_selected)) continue;
    size_t length = std::strlen(entry->text ? entry->text : "");
    std::memcpy(out, entry->text ? entry->text : "", length);
    out += length;
    *out++ = '\r';
    *out++ = '\n';
  }
  *out = '\0';
  GlobalUnlock(block);
  if (!OpenClipboard(window)) {
    // The block was never handed over: it is still ours to free.
    GlobalFree(block);
    return 0;
  }
  EmptyClipboard();
  if (!SetClipboardData(CF_TEXT, block)) GlobalFree(block);
  CloseClipboard();
  return 1;
}
