// The editor's save against what the file system adds to a file and what
// can happen to its name: ACLs and extended attributes, a FIFO swapped in
// while saving, a bind-mounted file, a rename the kernel refuses.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

#include "dialogs/fedit_fixture.h"

namespace {

void type_and_ok(HWND dialog) {
  win32_drive_type(dialog, edit_id, "new ");
  win32_drive_click(dialog, IDOK);
}

void ok_then_cancel(HWND dialog) {
  type_and_ok(dialog);
  EXPECT_TRUE(still_open(dialog)) << "a failed save keeps the editor open";
  win32_drive_click(dialog, IDCANCEL);
}

// A program's standard output ("" when it fails).
std::string output_of(const std::string &command) {
  std::string out;
  FILE *pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[512];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  return pclose(pipe) == 0 ? out : "";
}

std::string acl_of(const std::string &path) { return output_of("getfacl --omit-header '" + path + "' 2>/dev/null"); }

std::string user_note(const std::string &path) {
  char value[256];
  ssize_t n = getxattr(path.c_str(), "user.note", value, sizeof value);
  return n < 0 ? "" : std::string(value, static_cast<size_t>(n));
}

TEST_F(FeditTest, AclAndUserAttributesAreKeptOnTheFileAndItsBackup) {
  const std::string file = dir.file("SHARED.TXT");
  write_file(file, "shared text\n");
  ASSERT_EQ(chmod(file.c_str(), 0640), 0);
  // A named user who may write: the mask becomes rw-, the owning group stays
  // r-- (which a plain chmod of the mode's group bits would widen).
  ASSERT_EQ(std::system(("setfacl -m u:nobody:rw- '" + file + "'").c_str()), 0);
  if (setxattr(file.c_str(), "user.note", "kept", 4, 0) != 0) GTEST_SKIP() << "no user.* attributes here";
  const std::string acl = acl_of(file);
  ASSERT_NE(acl.find("user:nobody:rw-"), std::string::npos) << acl;
  ASSERT_NE(acl.find("group::r--"), std::string::npos) << acl;
  EXPECT_EQ(edit("SHARED.TXT", type_and_ok), 1);
  EXPECT_EQ(read_file(file), "new shared text\r\n");
  for (const char *name : {"SHARED.TXT", "SHARED.BAK"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(acl_of(dir.file(name)), acl);
    EXPECT_EQ(user_note(dir.file(name)), "kept");
  }
}

// While the user saves, another process keeps exchanging the file's name
// with a FIFO's (two exchanges a round, so the file is back between
// saves). No save may wait on the FIFO: the editor must come back each
// time, within the bound, and leave no temporary file.
TEST_F(FeditTest, AFifoSwappedInWhileSavingNeverHangsTheEditor) {
  in_child({.seconds = 30}, [&] {
    const std::string file = dir.file("NOTES.TXT");
    const std::string pipe = dir.file("PIPE");
    write_file(file, "notes\n");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0666), 0);
    std::atomic<bool> swapping{false}, done{false};
    std::mutex exchanging;  // held for each pair of exchanges
    std::thread swapper([&] {
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (!done && std::chrono::steady_clock::now() < until) {
        std::unique_lock<std::mutex> hold(exchanging);
        if (!swapping) {
          hold.unlock();
          std::this_thread::sleep_for(std::chrono::microseconds(200));
          continue;
        }
        renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, pipe.c_str(), RENAME_EXCHANGE);
        std::this_thread::yield();
        renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, pipe.c_str(), RENAME_EXCHANGE);
      }
    });
    int saved = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (int round = 0; round < 200 && std::chrono::steady_clock::now() < until; ++round) {
      saved += edit("NOTES.TXT", [&](HWND dialog) {
        win32_drive_type(dialog, edit_id, "x");
        swapping = true;
        win32_drive_click(dialog, IDOK);
        swapping = false;
        std::lock_guard<std::mutex> wait_for_the_round(exchanging);  // the file back under its name
        if (still_open(dialog)) win32_drive_click(dialog, IDCANCEL);
      });
    }
    done = true;
    swapper.join();
    std::printf("%d saves done under the swapping\n", saved);
    for (const std::string &name : names_in(dir.path()))
      EXPECT_TRUE(name == "NOTES.TXT" || name == "NOTES.BAK" || name == "PIPE") << "left behind: " << name;
  });
}

TEST_F(FeditTest, ABindMountedFileIsSavedInPlace) {
  if (geteuid() != 0) GTEST_SKIP() << "bind mounts need root";
  in_child({.private_mounts = true}, [&] {
    // How a configuration file reaches a container: the rename over it
    // fails (EBUSY), so the save writes into the file itself.
    write_file(dir.file("SOURCE"), "setting=1\n");
    write_file(dir.file("CONF.INI"), "");
    ASSERT_EQ(mount(dir.file("SOURCE").c_str(), dir.file("CONF.INI").c_str(), nullptr, MS_BIND, nullptr), 0);
    EXPECT_EQ(edit("CONF.INI", type_and_ok), 1);
    EXPECT_EQ(read_file(dir.file("CONF.INI")), "new setting=1\r\n");
    EXPECT_EQ(read_file(dir.file("SOURCE")), "new setting=1\r\n") << "the mounted file itself";
    EXPECT_EQ(read_file(dir.file("CONF.BAK")), "setting=1\n");
    umount(dir.file("CONF.INI").c_str());
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"SOURCE", "CONF.INI", "CONF.BAK"}));
  });
}

// A save the kernel will not let through leaves file and earlier backup as
// they were: a rename refused and writing in place failing too.
TEST_F(FeditTest, ARefusedRenameLeavesTheEarlierBackupAsItWas) {
  if (geteuid() != 0) GTEST_SKIP() << "mounts and file flags need root";
  const struct {
    const char *label;
    // Makes CONF.INI (holding "old\n") so that a rename over it fails; false
    // when this machine cannot.
    std::function<bool(const TempDir &)> set_up;
  } cases[] = {
      {"a bind-mounted file on a full file system",
       [](const TempDir &d) {
         std::filesystem::create_directory(d.file("SMALL"));
         if (!small_file_system(d.file("SMALL"), 8 * 1024)) return false;
         write_file(d.file("SMALL/DATA"), "old\n");
         write_file(d.file("CONF.INI"), "");
         return mount(d.file("SMALL/DATA").c_str(), d.file("CONF.INI").c_str(), nullptr, MS_BIND, nullptr) == 0;
       }},
      {"an append-only file",
       [](const TempDir &d) {
         write_file(d.file("CONF.INI"), "old\n");
         return std::system(("chattr +a '" + d.file("CONF.INI") + "' 2>/dev/null").c_str()) == 0;
       }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    TempDir case_dir;
    in_child({.private_mounts = true}, [&] {
      write_file(case_dir.file("CONF.BAK"), "the previous backup\n");
      if (!c.set_up(case_dir)) {
        std::printf("skipped: %s cannot be made here\n", c.label);
        return;
      }
      // More than the small file system holds.
      const std::string longer(20000, 'n');
      std::string path = case_dir.windows_file("CONF.INI");
      int result = static_cast<int>(with_person(
          [&] { return static_cast<long long>(edit_text_file_with(path.c_str(), "FEDIT")); },
          [&](HWND dialog) {
            win32_drive_type(dialog, edit_id, longer.c_str());
            ok_then_cancel(dialog);
          }));
      EXPECT_EQ(result, 0);
      EXPECT_EQ(read_file(case_dir.file("CONF.INI")), "old\n");
      EXPECT_EQ(read_file(case_dir.file("CONF.BAK")), "the previous backup\n");
      std::system(("chattr -a '" + case_dir.file("CONF.INI") + "' 2>/dev/null").c_str());
    });
    std::set<std::string> names = names_in(case_dir.path());
    names.erase("SMALL");
    EXPECT_EQ(names, (std::set<std::string>{"CONF.INI", "CONF.BAK"})) << "no temporary file left";
  }
}

}  // namespace
