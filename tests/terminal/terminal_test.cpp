// halvern-host's terminal front end as an operator uses it, in a real
// terminal (tmux): the editor's round trip, Cancel, a refused save, text
// that is not ASCII, a large file, no terminal at all, and the live
// status panel.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "support/host_process.h"
#include "support/temp_dir.h"
#include "tmux_session.h"

using halvern_test::read_file;
using halvern_test::TempDir;
using halvern_test::write_file;
using terminal_test::process_cpu_ms;
using terminal_test::run_program;
using terminal_test::TmuxSession;

namespace {

std::string host_program() { return halvern_test::bin_dir() + "/halvern-host"; }

// The program's path in single quotes, for the shell.
std::string quoted_program() {
  std::string quoted(1, '\'');
  quoted.append(host_program()).append(1, '\'');
  return quoted;
}

std::string edit_command(const std::string &file) { return quoted_program().append(" edit ").append(file); }

TEST(TerminalEditor, AddALineSaveWithCtrlS) {
  TempDir dir;
  write_file(dir.file("NOTES.TXT"), "first\nsecond\n");
  TmuxSession terminal(dir.path(), edit_command("NOTES.TXT"));
  ASSERT_TRUE(terminal.started());
  std::string shown = terminal.wait_for("second");
  ASSERT_NE(shown, "") << terminal.screen();
  EXPECT_NE(shown.find("[ OK ]"), std::string::npos) << shown;
  EXPECT_NE(shown.find("[ Paste ]"), std::string::npos) << shown;
  // To the empty line after the last, type a line, then Ctrl-S from there.
  terminal.send_keys({"Down", "Down", "third"});
  ASSERT_NE(terminal.wait_for("third"), "") << terminal.screen();
  terminal.send_keys({"C-s"});
  EXPECT_EQ(terminal.wait_exit(), 0) << terminal.screen();
  EXPECT_EQ(read_file(dir.file("NOTES.TXT")), "first\r\nsecond\r\nthird\r\n");
  EXPECT_EQ(read_file(dir.file("NOTES.BAK")), "first\nsecond\n") << "the old file, byte for byte";
}

TEST(TerminalEditor, KeysMoveTheCaretAndTheFocus) {
  TempDir dir;
  write_file(dir.file("KEYS.TXT"), "abc\nxyz\n");
  TmuxSession terminal(dir.path(), edit_command("KEYS.TXT"));
  ASSERT_NE(terminal.wait_for("xyz"), "") << terminal.screen();
  // End of the first line, back one, delete the c, backspace the b, a word;
  // next line, Home, Delete.
  terminal.send_keys({"End", "Left", "Delete", "BSpace", "1", "Down", "Home", "Delete"});
  ASSERT_NE(terminal.wait_for("a1"), "") << terminal.screen();
  ASSERT_NE(terminal.wait_for("yz"), "") << terminal.screen();
  // Tab to OK (the next control after the editor), then Enter presses it.
  terminal.send_keys({"Tab"});
  terminal.send_keys({"Enter"});
  EXPECT_EQ(terminal.wait_exit(), 0) << terminal.screen();
  EXPECT_EQ(read_file(dir.file("KEYS.TXT")), "a1\r\nyz\r\n");
}

TEST(TerminalEditor, CutCopyPasteButtonsUseTheClipboard) {
  TempDir dir;
  write_file(dir.file("CLIP.TXT"), "alpha beta\n");
  TmuxSession terminal(dir.path(), edit_command("CLIP.TXT"));
  ASSERT_NE(terminal.wait_for("alpha beta"), "") << terminal.screen();
  // Select "alpha" with Shift-Right, Tab to Copy (OK, Cancel, Cut, Copy)
  // and press it; the focus goes back to the editor. End, then Paste.
  terminal.send_keys({"S-Right", "S-Right", "S-Right", "S-Right", "S-Right"});
  terminal.send_keys({"Tab", "Tab", "Tab", "Tab", "Enter"});
  terminal.send_keys({"End", "Tab", "Tab", "Tab", "Tab", "Tab", "Enter"});
  ASSERT_NE(terminal.wait_for("alpha betaalpha"), "") << terminal.screen();
  // Select " beta" and Cut it with Ctrl-X.
  terminal.send_keys({"Home", "Right", "Right", "Right", "Right", "Right"});
  terminal.send_keys({"S-Right", "S-Right", "S-Right", "S-Right", "S-Right", "C-x"});
  ASSERT_NE(terminal.wait_for("alphaalpha"), "") << terminal.screen();
  terminal.send_keys({"C-s"});
  EXPECT_EQ(terminal.wait_exit(), 0) << terminal.screen();
  EXPECT_EQ(read_file(dir.file("CLIP.TXT")), "alphaalpha\r\n");
}

TEST(TerminalEditor, CancelChangesNothing) {
  TempDir dir;
  write_file(dir.file("NOTES.TXT"), "keep\n");
  write_file(dir.file("NOTES.BAK"), "older\n");
  TmuxSession terminal(dir.path(), edit_command("NOTES.TXT") + " 2>ERRORS");
  ASSERT_NE(terminal.wait_for("keep"), "") << terminal.screen();
  terminal.send_keys({"changed "});
  ASSERT_NE(terminal.wait_for("changed keep"), "") << terminal.screen();
  terminal.send_keys({"Escape"});
  EXPECT_EQ(terminal.wait_exit(), 1) << terminal.screen();
  EXPECT_EQ(read_file(dir.file("NOTES.TXT")), "keep\n");
  EXPECT_EQ(read_file(dir.file("NOTES.BAK")), "older\n");
  EXPECT_NE(read_file(dir.file("ERRORS")).find("NOTES.TXT was not saved: cancelled"), std::string::npos)
      << read_file(dir.file("ERRORS"));
}

TEST(TerminalEditor, RefusedSaveShowsWhyAndExitsOne) {
  TempDir dir;
  write_file(dir.file("LOCKED.TXT"), "locked\n");
  ASSERT_EQ(chmod(dir.file("LOCKED.TXT").c_str(), 0444), 0);
  TmuxSession terminal(dir.path(), edit_command("LOCKED.TXT") + " 2>ERRORS");
  ASSERT_NE(terminal.wait_for("locked"), "") << terminal.screen();
  terminal.send_keys({"x", "C-s"});
  // The message box in the terminal, waiting for its button.
  std::string box = terminal.wait_for("is read-only; it was not saved.");
  ASSERT_NE(box, "") << terminal.screen();
  EXPECT_NE(box.find("[ OK ]"), std::string::npos) << box;
  terminal.send_keys({"Enter"});  // OK: back to the editor, which stays open
  ASSERT_NE(terminal.wait_for("xlocked"), "") << terminal.screen();
  terminal.send_keys({"Escape"});
  EXPECT_EQ(terminal.wait_exit(), 1) << terminal.screen();
  EXPECT_EQ(read_file(dir.file("LOCKED.TXT")), "locked\n");
  EXPECT_NE(read_file(dir.file("ERRORS")).find("LOCKED.TXT is read-only; it was not saved."), std::string::npos)
      << read_file(dir.file("ERRORS"));
}

TEST(TerminalEditor, Utf8IsShownAndEditedInWholeCharacters) {
  TempDir dir;
  write_file(dir.file("WORDS.TXT"), "\xC3\xB1\xE2\x82\xAC\xE6\x97\xA5 wide\nabc\n");
  TmuxSession terminal(dir.path(), edit_command("WORDS.TXT"));
  std::string shown = terminal.wait_for("wide");
  ASSERT_NE(shown, "") << terminal.screen();
  // ñ and € take a cell each, 日 two: the frame's right edge stays in
  // column 80, as on the ASCII line below.
  EXPECT_NE(shown.find("\n||\xC3\xB1\xE2\x82\xAC\xE6\x97\xA5 wide" + std::string(67, ' ') + "||\n"), std::string::npos)
      << shown;
  EXPECT_NE(shown.find("\n||abc" + std::string(73, ' ') + "||\n"), std::string::npos) << shown;
  // é€ typed at the start, one Backspace takes the whole €.
  terminal.send_keys({"\xC3\xA9\xE2\x82\xAC"});
  ASSERT_NE(terminal.wait_for("\xC3\xA9\xE2\x82\xAC\xC3\xB1"), "") << terminal.screen();
  terminal.send_keys({"BSpace"});
  ASSERT_NE(terminal.wait_for("||\xC3\xA9\xC3\xB1"), "") << terminal.screen();
  // Right over ñ and €, Left back over €, Delete takes it whole.
  terminal.send_keys({"Right", "Right", "Left", "Delete", "C-s"});
  EXPECT_EQ(terminal.wait_exit(), 0) << terminal.screen();
  EXPECT_EQ(read_file(dir.file("WORDS.TXT")), "\xC3\xA9\xC3\xB1\xE6\x97\xA5 wide\r\nabc\r\n");
}

// Screen columns of a row of UTF-8 text that holds ASCII, Latin and CJK
// characters only (those of U+3000 to U+9FFF take two).
int columns_of(const std::string &row) {
  int columns = 0;
  for (size_t at = 0; at < row.size(); ++at) {
    unsigned char byte = static_cast<unsigned char>(row[at]);
    if ((byte & 0xC0) == 0x80) continue;
    bool cjk = byte == 0xE3 || (byte >= 0xE4 && byte <= 0xE9);
    columns += cjk ? 2 : 1;
  }
  return columns;
}

TEST(TerminalEditor, AWideFileNameFitsTheTitleAndTheMessageBox) {
  TempDir dir;
  // ASCII letters, then 20 characters of two columns (三 is E4 B8 89):
  // too long for one line of the box, which must be cut between two
  // characters. The letters make a cut after 70 bytes fall inside one.
  size_t prefix = std::string("C:").size() + dir.path().size() + 1;
  std::string name(prefix % 3 == 0 ? 2 : prefix % 3 == 1 ? 1 : 0, 'a');
  for (int i = 0; i < 20; ++i) name += "\xE4\xB8\x89";
  name += ".TXT";
  write_file(dir.file(name), "x\n");
  ASSERT_EQ(chmod(dir.file(name).c_str(), 0444), 0);
  TmuxSession terminal(dir.path(), edit_command("'" + name + "'"));
  ASSERT_NE(terminal.wait_for("||x"), "") << terminal.screen();
  terminal.send_keys({"y", "C-s"});
  std::string box = terminal.wait_for("it was not");
  ASSERT_NE(box, "") << terminal.screen();
  // Every row of the dialog, the title and the box rows over it, ends in
  // the last column, and the box's right edge is one column from its top
  // to its bottom: nothing was laid out by bytes. Its lines, put together
  // again, are the whole message.
  int rows = 0, box_rows = 0, box_edge = -1;
  bool in_box = false;
  std::string shown;
  for (size_t from = 0, end; (end = box.find('\n', from)) != std::string::npos; from = end + 1) {
    std::string row = box.substr(from, end - from);
    if (row.size() < 2 || row.compare(row.size() - 2, 2, "||") != 0) continue;
    ++rows;
    EXPECT_EQ(columns_of(row), 80) << row << "\n" << box;
    bool box_top = row.find("+- Edit file") != std::string::npos;
    if (!box_top && !in_box) continue;
    std::string inside = row.substr(0, row.size() - 2);
    inside.erase(inside.find_last_not_of(' ') + 1);
    if (box_edge < 0) box_edge = columns_of(inside);
    EXPECT_EQ(columns_of(inside), box_edge) << row << "\n" << box;
    ++box_rows;
    in_box = !(in_box && inside.back() == '+');
    size_t text = inside.find("| ", 2);
    if (text != std::string::npos && inside.find("[ OK ]") == std::string::npos)
      shown += inside.substr(text + 2, inside.size() - 1 - (text + 2));
  }
  EXPECT_GE(rows, 15) << box;
  EXPECT_GE(box_rows, 5) << "the box: its frame, the text in two lines, the button\n" << box;
  std::string message = "C:" + dir.path() + "/" + name + " is read-only; it was not saved.";
  std::replace(message.begin(), message.end(), '/', '\\');
  for (std::string *text : {&message, &shown}) std::erase(*text, ' ');
  EXPECT_EQ(shown, message) << box;
  EXPECT_NE(box.find("Edit file: " + name), std::string::npos) << box;
  terminal.send_keys({"Enter", "Escape"});
  EXPECT_EQ(terminal.wait_exit(), 1) << terminal.screen();
}

TEST(TerminalEditor, BytesThatAreNotUtf8AreKept) {
  TempDir dir;
  // Latin-1 text: 0xE9 and 0xFF begin no UTF-8 character.
  write_file(dir.file("LATIN.TXT"), "caf\xE9\r\ny\xFF\r\n");
  TmuxSession terminal(dir.path(), edit_command("LATIN.TXT"));
  std::string shown = terminal.wait_for("caf");
  ASSERT_NE(shown, "") << terminal.screen();
  EXPECT_NE(shown.find("||caf\xEF\xBF\xBD "), std::string::npos) << "shown as U+FFFD\n" << shown;
  // A word before the first; on the second line, Backspace takes the one byte.
  terminal.send_keys({"!", "Down", "End", "BSpace"});
  ASSERT_NE(terminal.wait_for("!caf"), "") << terminal.screen();
  terminal.send_keys({"C-s"});
  EXPECT_EQ(terminal.wait_exit(), 0) << terminal.screen();
  EXPECT_EQ(read_file(dir.file("LATIN.TXT")), "!caf\xE9\r\ny\r\n");
}

TEST(TerminalEditor, ALargeFileLoadsTakesKeysAndIdlesWithoutWork) {
  TempDir dir;
  // 60 MB in lines of 76 bytes.
  const std::string line = " the quick brown fox jumps over the lazy dog 0123456789 abcdefghij\n";
  std::string text;
  text.reserve(60000000);
  char number[16];
  for (int i = 0; text.size() + line.size() + 8 <= 60000000; ++i) {
    std::snprintf(number, sizeof number, "%08d", i);
    text.append(number).append(line);
  }
  ASSERT_TRUE(write_file(dir.file("BIG.TXT"), text));
  text.clear();
  TmuxSession terminal(dir.path(), terminal_test::with_pid_file(dir.file("editor.pid"), host_program(),
                                                                {"edit", "BIG.TXT"}));
  ASSERT_NE(terminal.wait_for("00000001 the quick", 60000), "") << terminal.screen();
  int pid = std::atoi(read_file(dir.file("editor.pid")).c_str());
  ASSERT_GT(process_cpu_ms(pid), 0);
  terminal.send_keys({"Down", "x", "y"});
  ASSERT_NE(terminal.wait_for("||xy00000001 the quick", 20000), "") << terminal.screen();
  // Shown and waiting for a key: a few seconds cost next to no processor
  // time (drawing the whole text again every fifth of a second cost half
  // a processor).
  long before = process_cpu_ms(pid);
  std::this_thread::sleep_for(std::chrono::seconds(4));
  long idle = process_cpu_ms(pid) - before;
  EXPECT_LT(idle, 600) << "milliseconds of processor time in 4 idle seconds";
  terminal.send_keys({"Escape"});
  EXPECT_EQ(terminal.wait_exit(), 1) << terminal.screen();
}

TEST(TerminalEditor, WithoutATerminalEditExitsTwo) {
  TempDir dir;
  write_file(dir.file("NOTES.TXT"), "text\n");
  std::string output;
  EXPECT_EQ(run_program({host_program(), "edit", dir.file("NOTES.TXT")}, &output), 2);
  EXPECT_NE(output.find("edit needs a terminal"), std::string::npos) << output;
  EXPECT_EQ(read_file(dir.file("NOTES.TXT")), "text\n");
}

TEST(TerminalPanel, WatchShowsTheLivePanelUntilAKey) {
  TempDir base;
  ASSERT_TRUE(write_file(base.file("HALVERN.INI"), "[HALVERNW]\n"));
  halvern_test::HostProcess host(base.path(), {"--host-name", "mx.test"});
  ASSERT_TRUE(host.started()) << host.stderr_text();
  TmuxSession terminal(base.path(), quoted_program().append(" ctl --base-dir ").append(base.path()).append(" panel --watch"));
  std::string shown = terminal.wait_for("Total conns:");
  ASSERT_NE(shown, "") << terminal.screen();
  EXPECT_NE(shown.find("Last user:"), std::string::npos) << shown;
  EXPECT_NE(shown.find("any key ends"), std::string::npos) << shown;
  terminal.send_keys({"q"});
  EXPECT_EQ(terminal.wait_exit(), 0) << terminal.screen();
}

}  // namespace
