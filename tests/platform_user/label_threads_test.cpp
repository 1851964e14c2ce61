// Labels set from worker threads while the owning thread never pumps
// messages, and procedures that wait for other threads.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform_user/test_resources.h"
#include "win32.h"

namespace {

HINSTANCE self() { return GetModuleHandleA(nullptr); }

// A label text written by writer w: "w<w>:<counter>", always 10 characters.
void format_label(char *out, size_t size, int writer, int counter) {
  std::snprintf(out, size, "w%d:%07d", writer, counter);
}

bool well_formed(const char *text) {
  if (std::strcmp(text, "0") == 0 || std::strcmp(text, "-") == 0) return true;
  int writer, counter;
  char rest;
  return std::strlen(text) == 10 && std::sscanf(text, "w%d:%7d%c", &writer, &counter, &rest) == 2;
}

// The panel's template with the system dialog class.
const win32_dialog_template *plain_panel() {
  static win32_dialog_template plain = [] {
    win32_dialog_template copy = test_panel_template;
    copy.class_name = nullptr;
    return copy;
  }();
  return &plain;
}

// The host's frame, inside which the panel is a child window.
HWND make_frame() {
  return CreateWindowExA(0, "#32770", "frame", WS_POPUP, 0, 0, 400, 100, nullptr, nullptr, nullptr, nullptr);
}

TEST(LabelThreads, ManyWritersOneReaderNoPumping) {
  HWND frame = make_frame();
  HWND panel = CreateDialogIndirectParamA(self(), plain_panel(), frame, nullptr, 0);
  ASSERT_NE(panel, nullptr);

  constexpr int writers = 8;
  constexpr int rounds = 2000;
  std::atomic<int> finished{0};
  std::vector<std::thread> threads;
  for (int w = 0; w < writers; ++w)
    threads.emplace_back([&, w] {
      char text[32];
      for (int i = 0; i < rounds; ++i) {
        format_label(text, sizeof text, w, i);
        SetDlgItemTextA(panel, (i & 1) ? 101 : 103, text);
        SetWindowTextA(GetDlgItem(panel, 103), text);
      }
      ++finished;
    });
  int malformed = 0;
  int reads = 0;
  // The reader is this thread, which owns the panel and never pumps.
  while (finished.load() < writers && reads < 1000000) {
    char text[32];
    for (int id : {101, 103}) {
      GetDlgItemTextA(panel, id, text, sizeof text);
      if (!well_formed(text)) ++malformed;
      ++reads;
    }
  }
  for (auto &t : threads) t.join();
  EXPECT_EQ(malformed, 0);
  char last[32];
  GetDlgItemTextA(panel, 103, last, sizeof last);
  EXPECT_TRUE(well_formed(last)) << last;
  DestroyWindow(frame);
}

TEST(LabelThreads, WritersOutliveThePanel) {
  HWND frame = make_frame();
  HWND panel = CreateDialogIndirectParamA(self(), plain_panel(), frame, nullptr, 0);
  ASSERT_NE(panel, nullptr);
  std::atomic<bool> stop{false};
  std::atomic<int> failed_after{0};
  std::atomic<bool> destroyed{false};
  std::vector<std::thread> threads;
  for (int w = 0; w < 4; ++w)
    threads.emplace_back([&] {
      for (int i = 0; i < 20000 && !stop.load(); ++i) {
        bool gone = destroyed.load();
        BOOL ok = SetDlgItemTextA(panel, 103, "someone");
        if (gone && !ok) ++failed_after;
      }
    });
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(DestroyWindow(panel));
  destroyed = true;
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  stop = true;
  for (auto &t : threads) t.join();
  EXPECT_FALSE(IsWindow(panel));
  EXPECT_FALSE(SetDlgItemTextA(panel, 103, "late"));
  DestroyWindow(frame);
}

// A procedure that waits for another thread to set a label of its own
// window: that thread must not need a lock the procedure's thread holds.
struct waiting_state {
  HWND label = nullptr;
  std::atomic<bool> label_set{false};
};

LRESULT CALLBACK waiting_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_USER) {
    auto *state = reinterpret_cast<waiting_state *>(lparam);
    std::thread other([state] {
      SetWindowTextA(state->label, "from the other thread");
      state->label_set = true;
    });
    other.join();
    return state->label_set ? 1 : 0;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

TEST(LabelThreads, ProcedureWaitingOnAnotherThreadsSetText) {
  WNDCLASSA wc = {};
  wc.lpfnWndProc = waiting_proc;
  wc.hInstance = self();
  wc.lpszClassName = "test_waiting";
  ASSERT_NE(RegisterClassA(&wc), 0);
  HWND window = CreateWindowExA(0, "test_waiting", "", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr, self(), nullptr);
  ASSERT_NE(window, nullptr);
  waiting_state state;
  state.label = CreateWindowExA(0, "STATIC", "", WS_CHILD, 0, 0, 50, 10, window, nullptr, nullptr, nullptr);
  EXPECT_EQ(SendMessageA(window, WM_USER, 0, reinterpret_cast<LPARAM>(&state)), 1);
  char text[32];
  GetWindowTextA(state.label, text, sizeof text);
  EXPECT_STREQ(text, "from the other thread");
  DestroyWindow(window);
  UnregisterClassA("test_waiting", self());
}

}  // namespace
