// The clipboard: opened by one thread at a time, holding one text block.
#include <mutex>

#include "user_internal.h"

namespace {

// Keeps one text block for the whole process behind a mutex. A thread opens the clipboard,
// empties, sets or reads it, then closes it; these steps fail on a thread that does not have it
// open, while the availability test needs no opening. An open_thread of 0 means closed. The
// clipboard owns the block it holds, so emptying or replacing frees it.
struct clipboard_state {
  std::mutex lock;
  DWORD open_thread = 0;
  HWND opener = nullptr;
  HWND owner = nullptr;
  HGLOBAL text = nullptr;
};

clipboard_state &clipboard() {
  static clipboard_state *instance = new clipboard_state;
  return *instance;
}

bool opened_here(const clipboard_state &c) {
  if (c.open_thread == GetCurrentThreadId()) return true;
  SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
  return false;
}

}  // namespace

WIN32_API BOOL WINAPI OpenClipboard(HWND owner) {
  clipboard_state &c = clipboard();
  std::lock_guard<std::mutex> guard(c.lock);
  if (c.open_thread && c.open_thread != GetCurrentThreadId()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // Opening again on the same thread succeeds and replaces the opener. No count is kept, so one
  // CloseClipboard ends it.
  c.open_thread = GetCurrentThreadId();
  c.opener = owner;
  return TRUE;
}

WIN32_API BOOL WINAPI CloseClipboard(void) {
  clipboard_state &c = clipboard();
  std::lock_guard<std::mutex> guard(c.lock);
  if (!opened_here(c)) return FALSE;
  c.open_thread = 0;
  c.opener = nullptr;
  return TRUE;
}

WIN32_API BOOL WINAPI EmptyClipboard(void) {
  clipboard_state &c = clipboard();
  std::lock_guard<std::mutex> guard(c.lock);
  if (!opened_here(c)) return FALSE;
  if (c.text) GlobalFree(c.text);
  c.text = nullptr;
  c.owner = c.opener;
  return TRUE;
}

WIN32_API HANDLE WINAPI SetClipboardData(UINT format, HANDLE block) {
  clipboard_state &c = clipboard();
  std::lock_guard<std::mutex> guard(c.lock);
  if (!opened_here(c)) return nullptr;
  if (format != CF_TEXT || !block || !GlobalSize(block)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Setting the handle that is already held must not free it. On the failures above, the block
  // stays with the caller.
  if (c.text && c.text != block) GlobalFree(c.text);
  c.text = block;
  return block;
}

WIN32_API HANDLE WINAPI GetClipboardData(UINT format) {
  clipboard_state &c = clipboard();
  std::lock_guard<std::mutex> guard(c.lock);
  if (!opened_here(c)) return nullptr;
  // The handle still belongs to the clipboard, so the text has to be copied before a later set or
  // empty frees it.
  return format == CF_TEXT ? c.text : nullptr;
}

WIN32_API BOOL WINAPI IsClipboardFormatAvailable(UINT format) {
  clipboard_state &c = clipboard();
  std::lock_guard<std::mutex> guard(c.lock);
  return format == CF_TEXT && c.text != nullptr;
}
