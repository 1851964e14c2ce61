// One ncurses screen for the process, shared by the thread that reads the
// keyboard and the thread that shows a message box (MessageBoxA is called
// on the dialog's thread). Whoever draws or reads keys holds the screen.
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace terminal {

// Starts the screen (raw keys, no echo, keypad keys, short Escape delay)
// in characters: the locale's character type is set first (C.UTF-8 when
// the user's is not UTF-8), so keys are read as characters and UTF-8 is
// shown as it is. false when standard input or output is not a terminal,
// with why in *problem.
bool screen_start(std::string *problem);
// Ends the screen and gives the terminal back as it was.
void screen_end();

// The lock over every ncurses call.
std::mutex &screen_lock();
// True while a message box waits for the screen (or has it): the key
// reader lets it go first. A box marks itself for its lifetime.
bool box_waiting();
struct box_wait_mark {
  box_wait_mark();
  ~box_wait_mark();
};
// How many boxes have gone so far: a picture a box was drawn over must be
// drawn again, changed or not.
unsigned boxes_gone_count();

// The screen cells of a UTF-8 row in the locale's widths: one entry per
// cell, a character with the marks drawn over it, "" for the right half
// of a character two cells wide; a byte that begins no character and a
// control character show as "?". Needs the locale screen_start sets.
std::vector<std::string> cells_of(const std::string &row);

// Draws picture (UTF-8 rows ending in '\n') at the top left, shifted so that the
// cell (keep_row, keep_column) stays on screen (-1: no shift); cells of the
// area row0..row1 x col0..col1 in reverse video (-1: none); the cursor at
// (cursor_row, cursor_column) or hidden for -1; a title over the
// picture's first row and a help line over its last ("" for none). Caller
// holds the screen.
struct picture_marks {
  int keep_row = -1, keep_column = -1;
  int row0 = -1, col0 = -1, row1 = -1, col1 = -1;
  int cursor_row = -1, cursor_column = -1;
  bool operator==(const picture_marks &) const = default;
};
void draw_picture(const std::string &picture, const picture_marks &marks, const std::string &title,
                  const std::string &help);

// Registers the message box of the terminal with the window layer while a
// screen runs; the last box's text is kept for the exit message.
void message_boxes_start();
void message_boxes_end();
std::string last_box_text();

}  // namespace terminal
