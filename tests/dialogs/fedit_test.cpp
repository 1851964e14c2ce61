// The text-file editor on real files, driven as a person would use it.
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "dialogs/fedit_fixture.h"

namespace {

// Each test puts a file into the fixture's directory, opens it through edit with a lambda that
// plays the person at the dialog, and afterwards compares the return value, the file's bytes and
// the names left in the directory. The editor answers 1 once OK has saved and 0 after Cancel or
// when it opens no dialog at all. Checks inside the lambda see the open dialog; those after edit
// returns see what reached the disk. Where no dialog may appear, the tests call edit_text_file
// directly and look at the message boxes or beeps instead.
TEST_F(FeditTest, OpenTypeOkSavesWithCrLfAfterEveryLine) {
  // The three lines end in a bare LF, in CR LF and in nothing, so one save shows that each of them
  // comes out with CR LF.
  write_file(dir.file("NOTES.TXT"), "first line\nsecond\r\nlast without end");
  std::string shown;
  int result = edit("NOTES.TXT", [&](HWND dialog) {
    shown = text_of(dialog, edit_id);
    EXPECT_EQ(GetFocus(), GetDlgItem(dialog, edit_id)) << "the editor has the focus";
    // The saved text must begin with "new first line", so the caret has to stand at 0 and nothing
    // may be selected: typing over a selection would replace it.
    EXPECT_TRUE(win32_drive_type(dialog, edit_id, "new ")) << "the caret starts at the beginning";
    EXPECT_TRUE(win32_drive_click(dialog, IDOK));
  });
  EXPECT_EQ(result, 1);
  EXPECT_EQ(shown, "first line\r\nsecond\r\nlast without end\r\n");
  EXPECT_EQ(read_file(dir.file("NOTES.TXT")), "new first line\r\nsecond\r\nlast without end\r\n");
  // The backup keeps the bytes as they were, bare LF and missing line end included; only the saved
  // file gets the new line ends.
  EXPECT_EQ(read_file(dir.file("NOTES.BAK")), "first line\nsecond\r\nlast without end") << "the old contents";
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"NOTES.TXT", "NOTES.BAK"})) << "no temporary file left";
}

// The cases share one directory and run in order, so each files_after also holds what the earlier
// cases left. Reordering the table means recomputing these sets.
TEST_F(FeditTest, BackupRules) {
  std::filesystem::create_directory(dir.file("DATA.D"));
  struct backup_case {
    const char *name;
    std::set<std::string> files_after;  // in dir (and DATA.D for the last)
  };
  // In the last case, a search for the extension over the whole path would find the dot of DATA.D
  // and make a DATA.BAK beside it. The exact comparison of names would show that file.
  const backup_case cases[] = {
      {"README", {"README", "DATA.D"}},                      // no extension: no backup
      {"OLD.BAK", {"README", "DATA.D", "OLD.BAK"}},          // the backup would be the file itself
      {"DATA.D/README", {"README", "DATA.D", "OLD.BAK"}},    // a dot only in a directory name
  };
  for (const backup_case &c : cases) {
    SCOPED_TRACE(c.name);
    write_file(dir.file(c.name), "old\n");
    std::string windows_name = c.name;
    // The table uses the slash for the test's own file access, while the editor is given the same
    // name with backslashes.
    for (char &ch : windows_name)
      if (ch == '/') ch = '\\';
    int result = edit(windows_name, [](HWND dialog) {
      win32_drive_type(dialog, edit_id, "x");
      win32_drive_click(dialog, IDOK);
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(read_file(dir.file(c.name)), "xold\r\n");
    EXPECT_EQ(names_in(dir.path()), c.files_after);
  }
  // The loop looks only at the outer directory, so a backup written next to the inner README has
  // to be looked for here.
  EXPECT_EQ(names_in(dir.file("DATA.D")), (std::set<std::string>{"README"}));
}

// The lengths 255 and 256 lie on both sides of a 256-byte buffer's limit. Reading in pieces of 255
// characters would split the line of 300 in two, and would leave the LF after 255 characters to
// count as an empty line of its own.
TEST_F(FeditTest, WholeLinesOfAnyLengthLoadAsTheyAre) {
  struct line_case {
    std::string file, saved;
  };
  const std::string megabyte(1 << 20, 'm');
  const line_case cases[] = {
      {std::string(300, 'a') + "\n", std::string(300, 'a') + "\r\n"},
      {std::string(255, 'b') + "\n", std::string(255, 'b') + "\r\n"},  // no empty line after it
      {std::string(256, 'c') + "\r\nnext\n", std::string(256, 'c') + "\r\nnext\r\n"},
      {megabyte, megabyte + "\r\n"},  // no line break at all: still one line
  };
  for (const line_case &c : cases) {
    // The size names the case without printing a megabyte of text: 301, 256, 263 and 1048576
    // bytes.
    SCOPED_TRACE(c.file.size());
    write_file(dir.file("LONG.TXT"), c.file);
    // Saved three times over: a save of what it loaded changes nothing more.
    for (int round = 0; round < 3; ++round) {
      // Round 0 turns the written line ends into CR LF; rounds 1 and 2 load a file that already
      // has them, so a line end added by each save would show up there.
      EXPECT_EQ(edit("LONG.TXT", [](HWND dialog) { win32_drive_click(dialog, IDOK); }), 1);
      EXPECT_EQ(read_file(dir.file("LONG.TXT")), c.saved) << "round " << round;
    }
  }
}

// "hello world" has 11 characters and so has "world again", one more than fit, so each word gets a
// row of its own. The break comes after the space, which therefore stays at the end of "hello "
// and "world " in the saved file.
TEST_F(FeditTest, WrappedLineIsSavedAsSeveralLines) {
  // FEDITWRAP's control wraps at 10 characters.
  write_file(dir.file("WRAP.TXT"), "hello world again\nshort\n");
  std::string shown;
  int result = edit(
      "WRAP.TXT",
      [&](HWND dialog) {
        // The picture has to be taken before OK, because the dialog is gone once edit returns.
        shown = picture(dialog);
        win32_drive_click(dialog, IDOK);
      },
      "FEDITWRAP");
  EXPECT_EQ(result, 1);
  EXPECT_EQ(read_file(dir.file("WRAP.TXT")), "hello \r\nworld \r\nagain\r\nshort\r\n");
  EXPECT_NE(shown.find("|hello"), std::string::npos) << shown;
  // In an unwrapped line "again" would follow a space, not a bar.
  EXPECT_NE(shown.find("|again"), std::string::npos) << shown;
}

TEST_F(FeditTest, CutCopyPasteKeepTheDialogOpenAndTheFocusOnTheEditor) {
  write_file(dir.file("CLIP.TXT"), "alpha beta\n");
  int result = edit("CLIP.TXT", [&](HWND dialog) {
    HWND editor = GetDlgItem(dialog, edit_id);
    struct step {
      const char *name;
      int start, end;  // selection before the button
      int button;
      const char *text_after;
    };
    // The steps build on each other through the text and the clipboard. Cutting 5 to 10 takes "
    // beta", the end not included; pasting at 0 gives " betaalpha"; copying 0 to 5 takes " beta"
    // again; and pasting over 5 to 10 replaces "alpha", which leaves " beta beta".
    const step steps[] = {
        {"cut", 5, 10, 102, "alpha\r\n"},
        {"paste at the start", 0, 0, 104, " betaalpha\r\n"},
        {"copy", 0, 5, 103, " betaalpha\r\n"},
        {"paste over the selection", 5, 10, 104, " beta beta\r\n"},
    };
    for (const step &s : steps) {
      SCOPED_TRACE(s.name);
      ASSERT_TRUE(win32_drive_select_text(dialog, edit_id, s.start, s.end));
      ASSERT_TRUE(win32_drive_click(dialog, s.button));
      EXPECT_TRUE(still_open(dialog));
      // A click moves the focus to the button, so without handing it back the next key would miss
      // the editor.
      EXPECT_EQ(GetFocus(), editor) << "the button gives the focus back";
      EXPECT_EQ(text_of(dialog, edit_id), s.text_after) << picture(dialog);
    }
    win32_drive_click(dialog, IDOK);
  });
  EXPECT_EQ(result, 1);
  EXPECT_EQ(read_file(dir.file("CLIP.TXT")), " beta beta\r\n");
}

// Both files end in a bare LF, so even a save of unchanged text would be noticed by its CR LF. The
// older backup is there because a backup made too early would overwrite it.
TEST_F(FeditTest, CancelLeavesFileAndBackupUntouched) {
  write_file(dir.file("NOTES.TXT"), "keep me\n");
  write_file(dir.file("NOTES.BAK"), "an older backup\n");
  int result = edit("NOTES.TXT", [](HWND dialog) {
    win32_drive_type(dialog, edit_id, "changed ");
    win32_drive_click(dialog, IDCANCEL);
  });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(read_file(dir.file("NOTES.TXT")), "keep me\n");
  EXPECT_EQ(read_file(dir.file("NOTES.BAK")), "an older backup\n");
}

// A name without a file opens an empty editor and is no error. There are no old contents, hence no
// NEW.BAK, and "two" gets its line end although none was typed.
TEST_F(FeditTest, NewFileIsCreatedOnOk) {
  int result = edit("NEW.TXT", [](HWND dialog) {
    EXPECT_EQ(text_of(dialog, edit_id), "");
    win32_drive_type(dialog, edit_id, "one\ntwo");
    win32_drive_click(dialog, IDOK);
  });
  EXPECT_EQ(result, 1);
  EXPECT_EQ(read_file(dir.file("NEW.TXT")), "one\r\ntwo\r\n");
  EXPECT_FALSE(std::filesystem::exists(dir.file("NEW.BAK")));
}

TEST_F(FeditTest, BytesTheEditorCannotHoldAreNeverSaved) {
  struct unsafe_case {
    const char *what;
    std::string bytes;
  };
  // The lengths are given because a string built from a plain literal would stop at the first NUL.
  // The literal after \xFF\xFE is split because the following "a" is a hexadecimal digit and would
  // be read as part of the escape.
  const unsafe_case cases[] = {
      {"a lone CR inside a line", "a\rb\n"},
      {"CR-only line ends", "one\rtwo\rthree\r"},
      {"a NUL", std::string("a\0b\n", 4)},
      {"UTF-16 with its mark", std::string("\xFF\xFE" "a\0b\0\r\0\n\0", 10)},
      {"UTF-16 big-endian", std::string("\xFE\xFF\0a\0b", 6)},
  };
  for (const unsafe_case &c : cases) {
    SCOPED_TRACE(c.what);
    write_file(dir.file("ODD.TXT"), c.bytes);
    // Boxes are counted from here, so messages of earlier cases cannot satisfy the checks below.
    int before = boxes_so_far();
    std::string at_open, at_ok;
    int result = edit("ODD.TXT", [&](HWND dialog) {
      at_open = box_since(before);
      EXPECT_EQ(text_of(dialog, edit_id), "") << "nothing half-shown";
      win32_drive_type(dialog, edit_id, "typed");
      win32_drive_click(dialog, IDOK);
      EXPECT_TRUE(still_open(dialog));
      // One further on steps past the message shown at opening, so at_ok can only be satisfied by
      // what OK itself reported.
      at_ok = box_since(before + 1);
      // The refused OK leaves the dialog open, so Cancel has to end it, which is why the result is
      // 0.
      win32_drive_click(dialog, IDCANCEL);
    });
    EXPECT_EQ(result, 0);
    EXPECT_NE(at_open.find("cannot be edited safely"), std::string::npos) << at_open;
    EXPECT_NE(at_ok.find("not saved"), std::string::npos) << at_ok;
    EXPECT_EQ(read_file(dir.file("ODD.TXT")), c.bytes) << "byte for byte";
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"ODD.TXT"})) << "no backup, no temporary file";
  }
}

TEST_F(FeditTest, OnlyRegularFilesAreOpened) {
  // Reading any of these would never end (a pipe without a writer, an
  // endless device) or is meaningless (a directory).
  std::filesystem::create_directory(dir.file("FOLDER.TXT"));
  ASSERT_EQ(mkfifo(dir.file("PIPE.TXT").c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", dir.file("ZERO.TXT"));
  // ZERO.TXT is a symbolic link, and it is refused for what it points to: a link to a device
  // counts as the device.
  for (std::string path : {dir.windows_file("FOLDER.TXT"), dir.windows_file("PIPE.TXT"), dir.windows_file("ZERO.TXT"),
                           std::string("C:\\dev\\null")}) {
    SCOPED_TRACE(path);
    int before = boxes_so_far();
    EXPECT_EQ(edit_text_file(path.c_str()), 0);
    EXPECT_EQ(win32_wait_for_dialog(nullptr, 0), nullptr) << "no dialog";
    EXPECT_NE(box_since(before).find("not a regular file"), std::string::npos) << box_since(before);
  }
  // Refusing must also leave the objects alone: a save that replaced the path would have turned
  // the pipe or the directory into a regular file.
  EXPECT_TRUE(std::filesystem::is_fifo(dir.file("PIPE.TXT")));
  EXPECT_TRUE(std::filesystem::is_directory(dir.file("FOLDER.TXT")));
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"FOLDER.TXT", "PIPE.TXT", "ZERO.TXT"}));
}

TEST_F(FeditTest, UnreadableFileIsNeverOverwritten) {
  // Mode 0755 lets the ordinary user reach the files in the directory without being able to create
  // any there.
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  write_file(dir.file("SECRET.TXT"), "unreadable\n");
  // Writing alone would succeed here, so the refusal has to come from the failed read. Otherwise
  // OK would replace contents the person never saw with "typed".
  ASSERT_EQ(chmod(dir.file("SECRET.TXT").c_str(), 0622), 0);  // others may write it, nobody but root read it
  as_ordinary_user([&] {
    int before = boxes_so_far();
    int result = edit("SECRET.TXT", [&](HWND dialog) {
      win32_drive_type(dialog, edit_id, "typed");
      win32_drive_click(dialog, IDOK);
      EXPECT_TRUE(still_open(dialog));
      EXPECT_EQ(text_of(dialog, edit_id), "typed") << "the text stays in the editor";
      win32_drive_click(dialog, IDCANCEL);
    });
    EXPECT_EQ(result, 0);
    EXPECT_NE(box_since(before).find("could not be read"), std::string::npos) << box_since(before);
  });
  EXPECT_EQ(read_file(dir.file("SECRET.TXT")), "unreadable\n");
  EXPECT_FALSE(std::filesystem::exists(dir.file("SECRET.BAK")));
}

TEST_F(FeditTest, EmptyOrOverlongPathBeepsWithoutDialog) {
  int beeps = win32_beep_count();
  EXPECT_EQ(edit_text_file(nullptr), 0);
  EXPECT_EQ(edit_text_file(""), 0);
  // The drive prefix has 3 characters, and 3 + 253 = 256.
  std::string overlong = "C:\\" + std::string(253, 'n');  // 256 characters
  EXPECT_EQ(edit_text_file(overlong.c_str()), 0);
  // Three refused calls, one beep for each: null, empty and overlong.
  EXPECT_EQ(win32_beep_count(), beeps + 3);
  EXPECT_EQ(win32_wait_for_dialog(nullptr, 0), nullptr);
}

}  // namespace
