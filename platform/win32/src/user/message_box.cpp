// MessageBoxA without a display: one line on standard error; the last box
// is kept for tests.
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "user_internal.h"

namespace {

struct message_box_record {
  std::mutex lock;
  std::string caption, text;
  int count = 0;
};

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

void copy_cut(const std::string &text, char *buffer, size_t size) {
  if (!buffer || !size) return;
  size_t n = text.size() < size - 1 ? text.size() : size - 1;
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

}  // namespace

WIN32_API int WINAPI MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT type) {
  std::string shown_caption = one_line(caption ? caption : "Error");
  std::string shown_text = one_line(text);
  std::fprintf(stderr, "%s: %s\n", shown_caption.c_str(), shown_text.c_str());
  message_box_record &record = last_box();
  {
    std::lock_guard<std::mutex> guard(record.lock);
    record.caption = caption ? caption : "Error";
    record.text = text ? text : "";
    ++record.count;
  }
  // Nobody can answer: the first button is taken.
  return (type & 0x0F) == MB_YESNO ? IDYES : IDOK;
}

WIN32_API int win32_last_message_box(char *caption, size_t caption_size, char *text, size_t text_size) {
  message_box_record &record = last_box();
  std::lock_guard<std::mutex> guard(record.lock);
  copy_cut(record.caption, caption, caption_size);
  copy_cut(record.text, text, text_size);
  return record.count;
}
