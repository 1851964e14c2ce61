/*
 * Lets a test drive modal dialogs that would otherwise block it. install_host fills static state
 * which the fake host callback reads, so it runs before code that asks for the window or font.
 * with_person runs the code under test on the calling thread and the person on a second one.
 */
#include "dialogs/dialog_fixture.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/host_interface.h"
#include "core/module_instance.h"

namespace dialog_test {

namespace {

HWND host_window = nullptr;
HFONT host_font = nullptr;
host_interface_table table_copy;

intptr_t fake_get_host_info(int32_t index) {
  if (index == host_info_window) return reinterpret_cast<intptr_t>(host_window);
  if (index == host_info_dialog_font) return reinterpret_cast<intptr_t>(host_font);
  return 0;
}

}  // namespace

void install_host(HWND window, HFONT font) {
  host_window = window;
  host_font = font;
  table_copy.entries[host_entry_get_host_info] = reinterpret_cast<void *>(&fake_get_host_info);
  host_table = &table_copy;
  module_instance = GetModuleHandleA(nullptr);
}

long long with_person(const std::function<long long()> &app, const std::function<void(HWND)> &person) {
  std::thread other([&] {
    HWND dialog = win32_wait_for_dialog(nullptr, 5000);
    EXPECT_NE(dialog, nullptr) << "no dialog opened";
    if (dialog) person(dialog);
    // Ends leftovers one by one, since app cannot return while a modal dialog is open.
    for (HWND left; (left = win32_wait_for_dialog(nullptr, 0));) {
      ADD_FAILURE() << "the person left a dialog open";
      EndDialog(left, -2);
    }
  });
  long long result = app();
  // The thread holds app's caller's objects by reference, so it must finish before they go.
  other.join();
  return result;
}

bool still_open(HWND dialog) { return dialog && win32_wait_for_dialog(nullptr, 0) == dialog; }

bool back_to(HWND dialog) {
  for (int i = 0; i < 500; ++i) {
    if (still_open(dialog)) return true;
    Sleep(10);
  }
  return false;
}

}  // namespace dialog_test
