// `halvern-host edit FILE`: the module's text-file editor in the terminal.
#include <limits.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>

#include "host/host_log.h"
#include "host/host_options.h"
#include "host/module_file.h"
#include "host/terminal/dialog_screen.h"
#include "host/terminal/terminal.h"
#include "host/terminal/terminal_screen.h"
#include "win32.h"

namespace {

// What the editor's paths hold (its path buffer).
constexpr size_t longest_path = 255;

std::atomic<bool> editor_ended{false};
bool editor_done() { return editor_ended.load(); }

// The file's absolute Windows path ("" when it cannot be had).
std::string windows_file(const std::string &file) {
  std::string absolute = file;
  if (file.empty() || file[0] != '/') {
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) return "";
    absolute = std::string(cwd) + "/" + file;
  }
  return host_windows_path(absolute);
}

}  // namespace

int host_edit_command(int argc, char **argv) {
  host_options options;
  if (int status = host_options_parse(argc, argv, &options); status >= 0) return status;
  const std::string &file = options.positional[0];
  // Under a file-size limit a write past it must fail (EFBIG, reported by
  // the save, the file kept), not kill the editor with the terminal raw.
  std::signal(SIGXFSZ, SIG_IGN);
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    host_log_error("edit needs a terminal: standard input and output must be one (run it at a terminal, not "
                   "from a pipe or a script)");
    return 2;
  }
  std::string path = windows_file(file);
  if (path.empty() || path.size() > longest_path) {
    host_log_error("%s: the path must be at most %zu characters as the editor sees it", file.c_str(), longest_path);
    return 1;
  }
  std::string module_file = host_module_file();
  HMODULE module = LoadLibraryA(module_file.c_str());
  typedef int (*edit_fn)(const char *);
  auto edit = module ? reinterpret_cast<edit_fn>(reinterpret_cast<void *>(GetProcAddress(module, "edit_text_file")))
                     : nullptr;
  if (!edit) {
    host_log_error("cannot load the editor from %s (error %u)", module_file.c_str(), GetLastError());
    return 1;
  }
  std::string problem;
  if (!terminal::screen_start(&problem)) {
    host_log_error("edit: %s", problem.c_str());
    return 2;
  }
  terminal::message_boxes_start();
  // The dialog runs its modal loop on a thread of its own; this thread
  // shows it and turns keys into drive calls.
  int saved = 0;
  std::thread editor([&] {
    saved = edit(path.c_str());
    editor_ended = true;
  });
  while (!editor_done()) {
    HWND dialog = win32_wait_for_dialog(nullptr, 200);
    if (dialog) terminal::run_dialog_screen(dialog, file, editor_done);
  }
  editor.join();
  terminal::message_boxes_end();
  terminal::screen_end();
  if (saved) {
    std::printf("%s saved\n", file.c_str());
    return 0;
  }
  // The editor's last message says why (it begins with the path).
  std::string why = terminal::last_box_text();
  if (why.empty()) host_log_error("%s was not saved: cancelled", file.c_str());
  else if (why.rfind(path + " ", 0) == 0) host_log_error("%s %s", file.c_str(), why.c_str() + path.size() + 1);
  else host_log_error("%s was not saved: %s", file.c_str(), why.c_str());
  return 1;
}
