// What the editor's tests share: the editor opened on a file in a
// temporary directory and acted on by a person, and a few views of it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "dialogs/dialog_fixture.h"
#include "dialogs/fedit.h"
#include "support/in_child.h"
#include "support/temp_dir.h"

using namespace dialog_test;
using halvern_test::read_file;
using halvern_test::TempDir;
using halvern_test::write_file;

namespace fedit_test {

inline constexpr int edit_id = 101;

inline std::string text_of(HWND dialog, int id) {
  HWND control = GetDlgItem(dialog, id);
  std::string text(static_cast<size_t>(GetWindowTextLengthA(control)) + 1, '\0');
  text.resize(static_cast<size_t>(GetWindowTextA(control, text.data(), static_cast<int>(text.size()))));
  return text;
}

inline std::string picture(HWND dialog) {
  char buffer[8192];
  win32_render_window(dialog, buffer, sizeof buffer);
  return buffer;
}

inline std::set<std::string> names_in(const std::string &dir) {
  std::set<std::string> names;
  for (auto &entry : std::filesystem::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

class FeditTest : public ::testing::Test {
 protected:
  void SetUp() override {
    owner = CreateWindowExA(0, "#32770", "host", WS_POPUP | WS_VISIBLE, 0, 0, 800, 600, nullptr, nullptr, nullptr,
                            nullptr);
    install_host(owner, nullptr);
  }
  void TearDown() override { DestroyWindow(owner); }

  // Opens the editor on name (in dir) and lets person act on it.
  int edit(const std::string &name, const std::function<void(HWND)> &person, const char *template_name = "FEDIT") {
    std::string path = dir.windows_file(name);
    return static_cast<int>(
        with_person([&] { return static_cast<long long>(edit_text_file_with(path.c_str(), template_name)); }, person));
  }

  TempDir dir;
  HWND owner = nullptr;
};

// The last message box's text, and whether one more was shown since
// `before` (win32_last_message_box's count).
inline std::string box_since(int before) {
  char text[1024] = "";
  return win32_last_message_box(nullptr, 0, text, sizeof text) > before ? text : "";
}
inline int boxes_so_far() { return win32_last_message_box(nullptr, 0, nullptr, 0); }

using halvern_test::child_options;
using halvern_test::in_child;

// Runs body as an ordinary user: as root, in a child process that has
// become nobody (so that permissions count); otherwise right here. The
// paths body uses must be open to nobody.
void as_ordinary_user(const std::function<void()> &body);

// Mounts a file system of at most bytes over dir (in a child with private
// mounts: in_child), a disk that fills. True when mounted.
bool small_file_system(const std::string &dir, size_t bytes);

}  // namespace fedit_test

using namespace fedit_test;
