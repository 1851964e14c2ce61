// The terminal front end: the in-memory windows of the window layer shown
// in a terminal (ncurses) and fed keys through the drive API
// (win32/drive.h), as a person at a screen would. It is one more user of
// that API beside the tests; the window layer itself stays headless.
#pragma once

#include <string>

// `halvern-host edit FILE`: runs the module's text-file editor on FILE in
// the terminal. Exit status 0 after OK saved, 1 after Cancel or a refused
// save (why on standard error), 2 for a usage error or when standard input
// is not a terminal.
int host_edit_command(int argc, char **argv);

// `ctl --base-dir DIR panel --watch`: the host's status panel, asked for
// again every second through fetch, until a key is pressed. fetch answers
// 0 with the picture, or nonzero when no host answered (saying why on
// standard error unless quiet). Exit status 0, 1 when no host answered at
// the start, 2 without a terminal.
typedef int (*terminal_panel_fetch)(const std::string &base_dir, std::string *picture, bool quiet);
int terminal_watch_panel(const std::string &base_dir, terminal_panel_fetch fetch);
