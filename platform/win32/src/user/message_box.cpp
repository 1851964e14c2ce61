// MessageBoxA without a display: one line on standard error, or whatever a
// registered front end does with it; the last box is kept for tests.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "user_internal.h"

namespace {

// Records each message box and answers it without waiting for a user. MessageBoxA stores the
// strings under the record's mutex, then returns the hook's answer or prints one line and picks a
// button from type. win32_last_message_box reads the same record back.
struct message_box_record {
  std::mutex lock;
  std::string caption, text;
  int count = 0;
};

// Created on first use and never deleted, so it can still be used while static objects are
// destroyed at exit.
message_box_record &last_box() {
  static message_box_record *record = new message_box_record;
  return *record;
}

std::string one_line(const char *text) {
  std::string line = text ? text : "";
  for (char &c : line)
    if (c == '\r' || c == '\n') c = ' ';
  return line;
}

// Cuts to size - 1 characters and always terminates: "Hello" with size 4 gives "Hel". A null
// buffer or zero size is skipped, so a caller can ask for the count alone.
void copy_cut(const std::string &text, char *buffer, size_t size) {
  if (!buffer || !size) return;
  size_t n = text.size() < size - 1 ? text.size() : size - 1;
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

std::atomic<win32_message_box_hook> box_hook{nullptr};

}  // namespace

// Answers the previous hook so that the caller can restore it; null brings back the line on
// standard error.
WIN32_API win32_message_box_hook win32_set_message_box_hook(win32_message_box_hook hook) {
  return box_hook.exchange(hook);
}

WIN32_API int WINAPI MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  message_box_record &record = last_box();
  {
    std::lock_guard<std::mutex> guard(record.lock);
    record.caption = caption ? caption : "Error";
    record.text = text ? text : "";
    ++record.count;
  }
  // The record's lock is already released, so a hook may call win32_last_message_box or
  // MessageBoxA itself. One load serves both the test and the call, whatever another thread sets
  // in between.
  if (win32_message_box_hook hook = box_hook.load()) return hook(owner, text ? text : "", caption ? caption : "Error", type);
  std::string shown_caption = one_line(caption ? caption : "Error");
  std::string shown_text = one_line(text);
  std::fprintf(stderr, "%s: %s\n", shown_caption.c_str(), shown_text.c_str());
  // Nobody can answer: the default button is taken.
  bool second = (type & 0xF00) == MB_DEFBUTTON2;
  if ((type & 0x0F) == MB_YESNO) return second ? IDNO : IDYES;
  if ((type & 0x0F) == MB_OKCANCEL) return second ? IDCANCEL : IDOK;
  return IDOK;
}

WIN32_API int win32_last_message_box(char *caption, size_t caption_size, char *text, size_t text_size) {
  message_box_record &record = last_box();
  std::lock_guard<std::mutex> guard(record.lock);
  copy_cut(record.caption, caption, caption_size);
  copy_cut(record.text, text, text_size);
  return record.count;
}
