// `ctl panel --watch`: the live status panel until a key is pressed.
#include <curses.h>

#include <string>

#include "host/host_log.h"
#include "host/terminal/terminal.h"
#include "host/terminal/terminal_screen.h"

namespace {
constexpr int refresh_ms = 1000;
}

// Returns 1 before any screen exists if the first fetch fails, so that fetch, not being quiet, can
// still print its reason.
int terminal_watch_panel(const std::string &base_dir, terminal_panel_fetch fetch) {
  std::string picture;
  if (fetch(base_dir, &picture, false) != 0) return 1;
  std::string problem;
  if (!terminal::screen_start(&problem)) {
    host_log_error("panel --watch: %s", problem.c_str());
    return 2;
  }
  for (;;) {
    std::string heading = "Status panel of " + base_dir + " (any key ends)";
    {
      std::lock_guard<std::mutex> guard(terminal::screen_lock());
      terminal::draw_picture(heading + "\n\n" + picture + "\n", terminal::picture_marks{}, "", "");
      // getch waits at most one second, so this timeout also sets the refresh pace. ERR means no
      // key came.
      timeout(refresh_ms);
      int key = getch();
      if (key != ERR && key != KEY_RESIZE) break;
    }
    // Quiet, since curses now owns the terminal. A failure only replaces the picture, and the loop
    // tries again.
    if (fetch(base_dir, &picture, true) != 0) picture = "(the host no longer answers)";
  }
  terminal::screen_end();
  return 0;
}
