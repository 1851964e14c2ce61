// The editor's save on real files: what it keeps (the old text on any
// failure, links, owner, permissions, the earlier backup) and what it never
// does (write through a planted name, leak a private file's backup).
#include <sys/stat.h>
#include <unistd.h>

#include "dialogs/fedit_fixture.h"

namespace {

constexpr uid_t nobody = 65534;

struct stat stat_of(const std::string &path) {
  struct stat st = {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st;
}

void type_and_ok(HWND dialog) {
  win32_drive_type(dialog, edit_id, "new ");
  win32_drive_click(dialog, IDOK);
}

// OK refused: the dialog stays open with the text; Cancel then leaves.
void ok_is_refused(HWND dialog) {
  win32_drive_type(dialog, edit_id, "new ");
  win32_drive_click(dialog, IDOK);
  EXPECT_TRUE(still_open(dialog)) << "a refused save keeps the editor open";
  EXPECT_EQ(text_of(dialog, edit_id).substr(0, 4), "new ") << "with the text";
  win32_drive_click(dialog, IDCANCEL);
}

int answer_yes(HWND, const char *, const char *, UINT) { return IDYES; }

TEST_F(FeditTest, PlantedNamesNeverRedirectTheSave) {
  write_file(dir.file("DOC.TXT"), "document\n");
  write_file(dir.file("VICTIM"), "victim\n");
  write_file(dir.file("OTHER"), "other\n");
  ASSERT_EQ(chmod(dir.file("VICTIM").c_str(), 0644), 0);
  // What an attacker could guess: the old fixed temporary name, and the
  // backup's name pointing at another file.
  std::filesystem::create_symlink("VICTIM", dir.file("DOC.TXT.$ED"));
  std::filesystem::create_symlink("OTHER", dir.file("DOC.BAK"));
  EXPECT_EQ(edit("DOC.TXT", type_and_ok), 1);
  EXPECT_EQ(read_file(dir.file("DOC.TXT")), "new document\r\n");
  EXPECT_TRUE(S_ISREG(stat_of(dir.file("DOC.TXT")).st_mode)) << "the file stays a file";
  EXPECT_EQ(read_file(dir.file("VICTIM")), "victim\n");
  EXPECT_EQ(stat_of(dir.file("VICTIM")).st_mode & 0777, 0644u);
  EXPECT_EQ(read_file(dir.file("OTHER")), "other\n") << "the backup replaces the link, not its target";
  EXPECT_TRUE(S_ISREG(stat_of(dir.file("DOC.BAK")).st_mode));
  EXPECT_EQ(read_file(dir.file("DOC.BAK")), "document\n");
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"DOC.TXT", "DOC.BAK", "DOC.TXT.$ED", "VICTIM", "OTHER"}));
}

TEST_F(FeditTest, SymbolicLinkEditsItsTarget) {
  std::filesystem::create_directory(dir.file("REAL"));
  write_file(dir.file("REAL/TARGET.TXT"), "target\n");
  std::filesystem::create_symlink("REAL/TARGET.TXT", dir.file("LINK.TXT"));
  std::filesystem::create_symlink("LINK.TXT", dir.file("CHAIN.TXT"));  // a link to a link
  EXPECT_EQ(edit("CHAIN.TXT", type_and_ok), 1);
  EXPECT_EQ(read_file(dir.file("REAL/TARGET.TXT")), "new target\r\n");
  EXPECT_TRUE(std::filesystem::is_symlink(dir.file("CHAIN.TXT")));
  EXPECT_TRUE(std::filesystem::is_symlink(dir.file("LINK.TXT")));
  EXPECT_EQ(read_file(dir.file("CHAIN.BAK")), "target\n") << "the backup beside the name that was edited";
  EXPECT_EQ(names_in(dir.file("REAL")), (std::set<std::string>{"TARGET.TXT"})) << "no temporary file left";
}

TEST_F(FeditTest, HardLinkedFileIsWrittenInPlace) {
  write_file(dir.file("ONE.TXT"), "shared\n");
  ASSERT_EQ(link(dir.file("ONE.TXT").c_str(), dir.file("TWO.TXT").c_str()), 0);
  ino_t inode = stat_of(dir.file("ONE.TXT")).st_ino;
  int before = boxes_so_far();
  EXPECT_EQ(edit("ONE.TXT", type_and_ok), 1);
  EXPECT_EQ(read_file(dir.file("TWO.TXT")), "new shared\r\n") << "the other name sees the change";
  EXPECT_EQ(stat_of(dir.file("ONE.TXT")).st_ino, inode);
  EXPECT_EQ(stat_of(dir.file("ONE.TXT")).st_nlink, 2u);
  EXPECT_EQ(read_file(dir.file("ONE.BAK")), "shared\n") << "the backup first";
  EXPECT_EQ(boxes_so_far(), before) << "with a backup there is nothing to ask";
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"ONE.TXT", "TWO.TXT", "ONE.BAK"}));
}

TEST_F(FeditTest, OwnerGroupAndPermissionsAreKept) {
  // A private file and modes other than a new file's default; the backup
  // never shows more than the file did.
  for (mode_t permissions : {mode_t{0600}, mode_t{0640}, mode_t{0604}}) {
    SCOPED_TRACE(permissions);
    write_file(dir.file("SECRETS.INI"), "password=x\n");
    ASSERT_EQ(chmod(dir.file("SECRETS.INI").c_str(), permissions), 0);
    bool other_owner = geteuid() == 0;  // only root can give a file away
    if (other_owner) {
      ASSERT_EQ(chown(dir.file("SECRETS.INI").c_str(), nobody, nobody), 0);
    }
    EXPECT_EQ(edit("SECRETS.INI", type_and_ok), 1);
    EXPECT_EQ(read_file(dir.file("SECRETS.INI")), "new password=x\r\n");
    for (const char *name : {"SECRETS.INI", "SECRETS.BAK"}) {
      SCOPED_TRACE(name);
      struct stat st = stat_of(dir.file(name));
      EXPECT_EQ(st.st_mode & 07777, permissions);
      if (other_owner) {
        EXPECT_EQ(st.st_uid, nobody);
        EXPECT_EQ(st.st_gid, nobody);
      }
    }
    EXPECT_EQ(read_file(dir.file("SECRETS.BAK")), "password=x\n");
  }
}

TEST_F(FeditTest, ReadOnlyFileIsRefusedForEveryUser) {
  // No write bit is the read-only attribute: root is refused too.
  write_file(dir.file("LOCKED.TXT"), "locked\n");
  write_file(dir.file("LOCKED.BAK"), "an older backup\n");
  ASSERT_EQ(chmod(dir.file("LOCKED.TXT").c_str(), 0444), 0);
  int before = boxes_so_far();
  EXPECT_EQ(edit("LOCKED.TXT", ok_is_refused), 0);
  EXPECT_NE(box_since(before).find("read-only"), std::string::npos) << box_since(before);
  EXPECT_EQ(read_file(dir.file("LOCKED.TXT")), "locked\n");
  EXPECT_EQ(read_file(dir.file("LOCKED.BAK")), "an older backup\n") << "a refused save keeps the old backup";
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"LOCKED.TXT", "LOCKED.BAK"})) << "no temporary file left";
}

// A disk that fills: a small file system over the test's directory, in a
// child of its own mounts.
TEST_F(FeditTest, FullDiskKeepsTheFileAndTheEarlierBackup) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
  in_child({.private_mounts = true}, [&] {
    // Room for the files and the backup's copy, not for the new text.
    ASSERT_TRUE(small_file_system(dir.path(), 90 * 1024));
    const std::string old_text(40000, 'o');
    write_file(dir.file("NOTES.TXT"), old_text + "\n");
    write_file(dir.file("NOTES.BAK"), "the previous backup\n");
    std::string new_text(50000, 'n');
    int before = boxes_so_far();
    int result = edit("NOTES.TXT", [&](HWND dialog) {
      win32_drive_select_text(dialog, edit_id, 0, -1);
      win32_drive_type(dialog, edit_id, new_text.c_str());
      win32_drive_click(dialog, IDOK);
      EXPECT_TRUE(still_open(dialog));
      win32_drive_click(dialog, IDCANCEL);
    });
    EXPECT_EQ(result, 0);
    EXPECT_NE(box_since(before).find("could not be written"), std::string::npos) << box_since(before);
    EXPECT_EQ(read_file(dir.file("NOTES.TXT")), old_text + "\n");
    EXPECT_EQ(read_file(dir.file("NOTES.BAK")), "the previous backup\n");
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"NOTES.TXT", "NOTES.BAK"}));
  });
}

TEST_F(FeditTest, FullDiskInPlaceKeepsEveryName) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
  in_child({.private_mounts = true}, [&] {
    // Room for the file and its backup, not for the longer new text.
    ASSERT_TRUE(small_file_system(dir.path(), 48 * 1024));
    const std::string old_text(20000, 'o');
    write_file(dir.file("ONE.TXT"), old_text);
    ASSERT_EQ(link(dir.file("ONE.TXT").c_str(), dir.file("TWO.TXT").c_str()), 0);
    std::string new_text(30000, 'n');
    int result = edit("ONE.TXT", [&](HWND dialog) {
      win32_drive_type(dialog, edit_id, new_text.c_str());
      win32_drive_click(dialog, IDOK);
      win32_drive_click(dialog, IDCANCEL);
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(read_file(dir.file("TWO.TXT")), old_text);
    EXPECT_EQ(read_file(dir.file("ONE.BAK")), old_text) << "the backup made before writing";
  });
}

TEST_F(FeditTest, ReadOnlyDirectoryAsksToWriteInPlaceWithoutBackup) {
  // The file may be written, its directory not: no temporary file and no
  // backup can be made beside it.
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  std::filesystem::create_directory(dir.file("FIXED"));
  write_file(dir.file("FIXED/NOTES.TXT"), "old\n");
  ASSERT_EQ(chmod(dir.file("FIXED/NOTES.TXT").c_str(), 0666), 0);
  ASSERT_EQ(chmod(dir.file("FIXED").c_str(), 0555), 0);
  as_ordinary_user([&] {
    int before = boxes_so_far();
    // Nobody answers the question: its default, No, writes nothing.
    EXPECT_EQ(edit("FIXED\\NOTES.TXT", ok_is_refused), 0);
    EXPECT_NE(box_since(before).find("without a backup?"), std::string::npos) << box_since(before);
    EXPECT_EQ(read_file(dir.file("FIXED/NOTES.TXT")), "old\n");
    // Yes writes it in place.
    win32_message_box_hook previous = win32_set_message_box_hook(answer_yes);
    EXPECT_EQ(edit("FIXED\\NOTES.TXT", type_and_ok), 1);
    win32_set_message_box_hook(previous);
    EXPECT_EQ(read_file(dir.file("FIXED/NOTES.TXT")), "new old\r\n");
  });
  chmod(dir.file("FIXED").c_str(), 0755);
  EXPECT_EQ(names_in(dir.file("FIXED")), (std::set<std::string>{"NOTES.TXT"}));
}

TEST_F(FeditTest, FileTheUserMayNotWriteIsRefused) {
  ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
  write_file(dir.file("ROOTS.TXT"), "not yours\n");
  ASSERT_EQ(chmod(dir.file("ROOTS.TXT").c_str(), 0644), 0);
  if (geteuid() != 0) GTEST_SKIP() << "needs a file of another user";
  as_ordinary_user([&] {
    int before = boxes_so_far();
    EXPECT_EQ(edit("ROOTS.TXT", ok_is_refused), 0);
    EXPECT_NE(box_since(before).find("may not be written"), std::string::npos) << box_since(before);
  });
  EXPECT_EQ(read_file(dir.file("ROOTS.TXT")), "not yours\n");
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"ROOTS.TXT"}));
}

}  // namespace
