// The text-file editor on real files, driven as a person would use it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "dialogs/dialog_fixture.h"
#include "dialogs/fedit.h"
#include "support/temp_dir.h"

using namespace dialog_test;
using halvern_test::read_file;
using halvern_test::TempDir;
using halvern_test::write_file;

namespace {

constexpr int edit_id = 101;

std::string text_of(HWND dialog, int id) {
  HWND control = GetDlgItem(dialog, id);
  std::string text(static_cast<size_t>(GetWindowTextLengthA(control)) + 1, '\0');
  text.resize(static_cast<size_t>(GetWindowTextA(control, text.data(), static_cast<int>(text.size()))));
  return text;
}

std::string picture(HWND dialog) {
  char buffer[8192];
  win32_render_window(dialog, buffer, sizeof buffer);
  return buffer;
}

std::set<std::string> names_in(const std::string &dir) {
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

TEST_F(FeditTest, OpenTypeOkSavesWithCrLfAfterEveryLine) {
  write_file(dir.file("NOTES.TXT"), "first line\nsecond\r\nlast without end");
  std::string shown;
  int result = edit("NOTES.TXT", [&](HWND dialog) {
    shown = text_of(dialog, edit_id);
    EXPECT_EQ(GetFocus(), GetDlgItem(dialog, edit_id)) << "the editor has the focus";
    EXPECT_TRUE(win32_drive_type(dialog, edit_id, "new ")) << "the caret starts at the beginning";
    EXPECT_TRUE(win32_drive_click(dialog, IDOK));
  });
  EXPECT_EQ(result, 1);
  EXPECT_EQ(shown, "first line\r\nsecond\r\nlast without end\r\n");
  EXPECT_EQ(read_file(dir.file("NOTES.TXT")), "new first line\r\nsecond\r\nlast without end\r\n");
  EXPECT_EQ(read_file(dir.file("NOTES.BAK")), "first line\nsecond\r\nlast without end") << "the old contents";
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"NOTES.TXT", "NOTES.BAK"})) << "no temporary file left";
}

TEST_F(FeditTest, BackupRules) {
  std::filesystem::create_directory(dir.file("DATA.D"));
  struct backup_case {
    const char *name;
    std::set<std::string> files_after;  // in dir (and DATA.D for the last)
  };
  const backup_case cases[] = {
      {"README", {"README", "DATA.D"}},                      // no extension: no backup
      {"OLD.BAK", {"README", "DATA.D", "OLD.BAK"}},          // the backup would be the file itself
      {"DATA.D/README", {"README", "DATA.D", "OLD.BAK"}},    // a dot only in a directory name
  };
  for (const backup_case &c : cases) {
    SCOPED_TRACE(c.name);
    write_file(dir.file(c.name), "old\n");
    std::string windows_name = c.name;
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
  EXPECT_EQ(names_in(dir.file("DATA.D")), (std::set<std::string>{"README"}));
}

TEST_F(FeditTest, LongLinesLoadInPiecesOf255) {
  struct line_case {
    size_t length;
    std::string saved;
  };
  const line_case cases[] = {
      {300, std::string(255, 'a') + "\r\n" + std::string(45, 'a') + "\r\n"},
      {255, std::string(255, 'a') + "\r\n\r\n"},
      {254, std::string(254, 'a') + "\r\n"},
  };
  for (const line_case &c : cases) {
    SCOPED_TRACE(c.length);
    write_file(dir.file("LONG.TXT"), std::string(c.length, 'a') + "\n");
    EXPECT_EQ(edit("LONG.TXT", [](HWND dialog) { win32_drive_click(dialog, IDOK); }), 1);
    EXPECT_EQ(read_file(dir.file("LONG.TXT")), c.saved);
  }
}

TEST_F(FeditTest, WrappedLineIsSavedAsSeveralLines) {
  // FEDITWRAP's control wraps at 10 characters.
  write_file(dir.file("WRAP.TXT"), "hello world again\nshort\n");
  std::string shown;
  int result = edit(
      "WRAP.TXT",
      [&](HWND dialog) {
        shown = picture(dialog);
        win32_drive_click(dialog, IDOK);
      },
      "FEDITWRAP");
  EXPECT_EQ(result, 1);
  EXPECT_EQ(read_file(dir.file("WRAP.TXT")), "hello \r\nworld \r\nagain\r\nshort\r\n");
  EXPECT_NE(shown.find("|hello"), std::string::npos) << shown;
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
      EXPECT_EQ(GetFocus(), editor) << "the button gives the focus back";
      EXPECT_EQ(text_of(dialog, edit_id), s.text_after) << picture(dialog);
    }
    win32_drive_click(dialog, IDOK);
  });
  EXPECT_EQ(result, 1);
  EXPECT_EQ(read_file(dir.file("CLIP.TXT")), " beta beta\r\n");
}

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

TEST_F(FeditTest, UnreadableFileIsNeverOverwritten) {
  // A directory exists but cannot be read as a file, whoever runs the test.
  std::filesystem::create_directory(dir.file("ODD.TXT"));
  char caption[64], text[512];
  int boxes = win32_last_message_box(nullptr, 0, nullptr, 0);
  bool stayed = false;
  int result = edit("ODD.TXT", [&](HWND dialog) {
    win32_drive_type(dialog, edit_id, "typed");
    win32_drive_click(dialog, IDOK);
    stayed = still_open(dialog);
    EXPECT_EQ(text_of(dialog, edit_id), "typed") << "the text stays in the editor";
    win32_drive_click(dialog, IDCANCEL);
  });
  EXPECT_TRUE(stayed);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(win32_last_message_box(caption, sizeof caption, text, sizeof text), boxes + 1);
  EXPECT_NE(std::string(text).find("could not be read"), std::string::npos) << text;
  EXPECT_TRUE(std::filesystem::is_directory(dir.file("ODD.TXT")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("ODD.BAK")));

  if (geteuid() != 0) {  // permissions do not stop root
    write_file(dir.file("SECRET.TXT"), "unreadable\n");
    chmod(dir.file("SECRET.TXT").c_str(), 0200);
    result = edit("SECRET.TXT", [](HWND dialog) {
      win32_drive_click(dialog, IDOK);
      EXPECT_TRUE(still_open(dialog));
      win32_drive_click(dialog, IDCANCEL);
    });
    chmod(dir.file("SECRET.TXT").c_str(), 0600);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(read_file(dir.file("SECRET.TXT")), "unreadable\n");
  }
}

TEST_F(FeditTest, FailedWriteIsReportedAndKeepsTheText) {
  write_file(dir.file("NOTES.TXT"), "before\n");
  // The temporary file's name is taken by a directory: the save cannot start.
  std::filesystem::create_directory(dir.file("NOTES.TXT.$ED"));
  int boxes = win32_last_message_box(nullptr, 0, nullptr, 0);
  char text[512];
  bool stayed = false;
  std::string kept;
  int result = edit("NOTES.TXT", [&](HWND dialog) {
    win32_drive_type(dialog, edit_id, "after ");
    win32_drive_click(dialog, IDOK);
    stayed = still_open(dialog);
    kept = text_of(dialog, edit_id);
    win32_drive_click(dialog, IDCANCEL);
  });
  EXPECT_TRUE(stayed) << "a failed save does not close the editor";
  EXPECT_EQ(kept, "after before\r\n");
  EXPECT_EQ(result, 0);
  EXPECT_EQ(win32_last_message_box(nullptr, 0, text, sizeof text), boxes + 1);
  EXPECT_NE(std::string(text).find("could not be written"), std::string::npos) << text;
  EXPECT_EQ(read_file(dir.file("NOTES.TXT")), "before\n") << "the file is as it was";
}

TEST_F(FeditTest, SavedFileKeepsItsPermissions) {
  // Modes other than what a new file gets by default.
  for (mode_t permissions : {mode_t{0600}, mode_t{0640}, mode_t{0604}}) {
    SCOPED_TRACE(permissions);
    write_file(dir.file("PRIVATE.TXT"), "old\n");
    ASSERT_EQ(chmod(dir.file("PRIVATE.TXT").c_str(), permissions), 0);
    int result = edit("PRIVATE.TXT", [](HWND dialog) {
      win32_drive_type(dialog, edit_id, "new ");
      win32_drive_click(dialog, IDOK);
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(read_file(dir.file("PRIVATE.TXT")), "new old\r\n");
    struct stat st;
    ASSERT_EQ(stat(dir.file("PRIVATE.TXT").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, permissions);
  }
}

TEST_F(FeditTest, ReadOnlyFileIsNotReplaced) {
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not stop root";
  write_file(dir.file("LOCKED.TXT"), "locked\n");
  ASSERT_EQ(chmod(dir.file("LOCKED.TXT").c_str(), 0444), 0);
  int boxes = win32_last_message_box(nullptr, 0, nullptr, 0);
  char text[512];
  int result = edit("LOCKED.TXT", [](HWND dialog) {
    win32_drive_type(dialog, edit_id, "changed ");
    win32_drive_click(dialog, IDOK);
    EXPECT_TRUE(still_open(dialog));
    win32_drive_click(dialog, IDCANCEL);
  });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(win32_last_message_box(nullptr, 0, text, sizeof text), boxes + 1);
  EXPECT_NE(std::string(text).find("could not be written"), std::string::npos) << text;
  EXPECT_EQ(read_file(dir.file("LOCKED.TXT")), "locked\n");
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"LOCKED.TXT", "LOCKED.BAK"})) << "no temporary file left";
}

TEST_F(FeditTest, EmptyOrOverlongPathBeepsWithoutDialog) {
  int beeps = win32_beep_count();
  EXPECT_EQ(edit_text_file(nullptr), 0);
  EXPECT_EQ(edit_text_file(""), 0);
  std::string overlong = "C:\\" + std::string(253, 'n');  // 256 characters
  EXPECT_EQ(edit_text_file(overlong.c_str()), 0);
  EXPECT_EQ(win32_beep_count(), beeps + 3);
  EXPECT_EQ(win32_wait_for_dialog(nullptr, 0), nullptr);
}

}  // namespace
