// The editor's save as an operator meets it at a terminal (tmux), against
// what another local user can do to the file between load and save, and
// under a file-size limit.
#include <gtest/gtest.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "support/temp_dir.h"
#include "tmux_session.h"

using halvern_test::read_file;
using halvern_test::TempDir;
using halvern_test::write_file;
using terminal_test::TmuxSession;

namespace {

constexpr uid_t nobody = 65534;

// halvern-host edit FILE, the program's path in single quotes for the shell.
std::string edit_command(const std::string &file) {
  std::string command(1, '\'');
  command.append(halvern_test::bin_dir()).append("/halvern-host' edit ").append(file);
  return command;
}

// Runs body as the user nobody in a child process: what the owner of a
// file in a shared directory may do. True when body answered true.
bool as_nobody(const std::function<bool()> &body) {
  pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0) _exit(3);
    _exit(body() ? 0 : 1);
  }
  int status = 0;
  return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Root edits a file in a sticky world-writable directory; after the load
// the directory's other user puts a symbolic link to a root-only file
// where the file was (or, for a new file, where none was). Ctrl-S must
// not write through it: the editor says why, and every file stays as it
// was.
TEST(TerminalEditorSave, ALinkPlantedAfterTheLoadIsNeverWrittenThrough) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root and a second user";
  const struct {
    const char *label;
    bool file_existed;
    bool link_target_exists;
  } cases[] = {
      {"the owner swaps the file for a link to a root-only file", true, true},
      {"a dangling link where no file was", false, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    TempDir shared;
    TempDir private_dir;  // root's: 0700
    ASSERT_EQ(chmod(shared.path().c_str(), 01777), 0);
    const std::string secret = private_dir.file("root-only");
    if (c.link_target_exists) {
      ASSERT_TRUE(write_file(secret, "root's own text\n"));
      ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
    }
    const std::string notes = shared.file("notes.txt");
    if (c.file_existed) {
      ASSERT_TRUE(write_file(notes, "my notes\n"));
      ASSERT_EQ(chown(notes.c_str(), nobody, nobody), 0);
    }
    TmuxSession terminal(shared.path(), edit_command("notes.txt") + " 2>ERRORS");
    ASSERT_TRUE(terminal.started());
    ASSERT_NE(terminal.wait_for(c.file_existed ? "my notes" : "[ OK ]"), "") << terminal.screen();
    ASSERT_TRUE(as_nobody([&] {
      return (!c.file_existed || unlink(notes.c_str()) == 0) && symlink(secret.c_str(), notes.c_str()) == 0;
    }));
    terminal.send_keys({"root typed this "});
    ASSERT_NE(terminal.wait_for("root typed this"), "") << terminal.screen();
    terminal.send_keys({"C-s"});
    std::string box = terminal.wait_for("is no longer the file the editor");
    ASSERT_NE(box, "") << terminal.screen();
    terminal.send_keys({"Enter", "Escape"});
    EXPECT_EQ(terminal.wait_exit(), 1) << terminal.screen();
    if (c.link_target_exists) {
      EXPECT_EQ(read_file(secret), "root's own text\n") << "byte for byte";
    } else {
      EXPECT_FALSE(std::filesystem::exists(secret)) << "the link's target was made";
    }
    EXPECT_TRUE(std::filesystem::is_symlink(notes));
    EXPECT_FALSE(std::filesystem::exists(shared.file("notes.BAK"))) << "nothing saved, no backup";
    EXPECT_NE(read_file(shared.file("ERRORS")).find("notes.txt is no longer the file the editor opened"),
              std::string::npos)
        << read_file(shared.file("ERRORS"));
  }
}

// Under a file-size limit the save fails as on a full disk: the editor is
// not killed, says why, stays open with the text, leaves the file, the
// earlier backup and the directory as they were, and gives the terminal
// back as it found it.
TEST(TerminalEditorSave, AFileSizeLimitFailsTheSaveAndLosesNothing) {
  TempDir dir;
  // LF lines: on disk as CR LF the text grows past the limit, while the
  // backup of the old text fits.
  std::string old_text;
  for (int line = 0; line < 2000; ++line) old_text += "line of twenty bytes\n";
  ASSERT_EQ(old_text.size(), 42000u);
  ASSERT_TRUE(write_file(dir.file("NOTES.TXT"), old_text));
  ASSERT_TRUE(write_file(dir.file("NOTES.BAK"), "the previous backup\n"));
  const std::string command = "stty -g >STTY.BEFORE; prlimit --fsize=43000 " + edit_command("NOTES.TXT") +
                              " 2>ERRORS; s=$?; stty -g >STTY.AFTER; (exit $s)";
  TmuxSession terminal(dir.path(), command);
  ASSERT_TRUE(terminal.started());
  ASSERT_NE(terminal.wait_for("line of twenty bytes"), "") << terminal.screen();
  terminal.send_keys({"x"});
  ASSERT_NE(terminal.wait_for("xline of twenty"), "") << terminal.screen();
  terminal.send_keys({"C-s"});
  ASSERT_NE(terminal.wait_for("could not be written"), "") << terminal.screen();
  terminal.send_keys({"Enter"});
  ASSERT_NE(terminal.wait_for("xline of twenty"), "") << "the editor stays open with the text\n" << terminal.screen();
  terminal.send_keys({"Escape"});
  EXPECT_EQ(terminal.wait_exit(), 1) << "not killed by the limit\n" << terminal.screen();
  EXPECT_EQ(read_file(dir.file("NOTES.TXT")), old_text);
  EXPECT_EQ(read_file(dir.file("NOTES.BAK")), "the previous backup\n");
  EXPECT_NE(read_file(dir.file("ERRORS")).find("the disk is full or the file would pass its size limit"),
            std::string::npos)
      << read_file(dir.file("ERRORS"));
  EXPECT_NE(read_file(dir.file("STTY.BEFORE")), "");
  EXPECT_EQ(read_file(dir.file("STTY.AFTER")), read_file(dir.file("STTY.BEFORE"))) << "the terminal as it was";
  std::set<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator(dir.path())) names.insert(entry.path().filename());
  EXPECT_EQ(names, (std::set<std::string>{"NOTES.TXT", "NOTES.BAK", "ERRORS", "STTY.BEFORE", "STTY.AFTER",
                                          "tmux.socket"}))
      << "no temporary file left";
}

}  // namespace
