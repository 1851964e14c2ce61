// Reading, searching and replacing the account file's text. The format is
// described in accounts.h.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

// base_dir + "/accounts".
std::string account_file_path(const char *base_dir);

// Which version of a file a text was read from: a file replaced, or
// written in place, has another (the modification and change times are
// kept to the nanosecond).
struct account_file_version {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  long long modified_ns = 0;
  long long changed_ns = 0;
  bool operator==(const account_file_version &) const = default;
};

// The whole file into text. Answers 1 when read, 0 when the file does not
// exist (text is then empty), -1 on any other failure. With version, also
// the version that was read.
int account_file_read(const std::string &path, std::string &text, account_file_version *version = nullptr);

// The version of the file at path now (never through a link): 1, or 0 when
// it does not exist, -1 on any other failure.
int account_file_version_of(const std::string &path, account_file_version *version);

// How many times this process has read an account file whole through
// account_file_read: what a look-up costs on a large file.
unsigned long account_file_read_count();
// The same from an open descriptor, from its start; 1 or -1.
int account_file_read_fd(int fd, std::string &text);

// Where one account's hash lies in the file's text.
struct account_entry {
  size_t hash_begin = 0;
  size_t hash_end = 0;  // one past the hash: a ':', CR, LF or the end
};

// Calls each(name, entry) for every account line of text in file order: a
// line with a ':' that does not begin with '#', its CR before the LF not
// part of it. A name on several lines is passed once per line.
void account_file_each_entry(std::string_view text,
                             const std::function<void(std::string_view name, const account_entry &entry)> &each);

// Finds the first account line whose name is exactly name. True when found.
// Walks every line whatever it finds, so that its time tells nothing of
// where, or whether, name is in the file.
bool account_file_find(std::string_view text, std::string_view name, account_entry *entry);

// The hash an entry points at.
inline std::string_view account_entry_hash(std::string_view text, const account_entry &entry) {
  return text.substr(entry.hash_begin, entry.hash_end - entry.hash_begin);
}

// The file's text with the hash of entry replaced by hash, every other byte
// unchanged.
std::string account_file_with_hash(std::string_view text, const account_entry &entry, std::string_view hash);
// The file's text with the line "name:hash\n" appended (after an LF if the
// last line has none).
std::string account_file_with_account(std::string_view text, std::string_view name, std::string_view hash);

// Replaces the file at path (in directory dir) with text: a temporary file in
// dir (named path + ".new." and six letters or digits) with the given
// permission bits and owner and, when attributes_from is an open
// descriptor (the current file), every extended attribute of that file
// (platform/posix/file_attributes.h: ACLs and user.* notes; a security.*
// label the service may not set is left out and reported once), all before
// any text is written; then written, synced, renamed over path, then dir
// synced.
// An owner that cannot be given (not root) is a failure, never a
// silent change of owner; only what differs from what the new file got at
// its creation is changed, so that a file already of the process's user and
// of the group it is made with needs no fchown. Every failure leaves its
// reason (account_reason.h) naming the file and the errno text. Answers 1 when all of it succeeded; 2 when the
// rename was done (the new text is in force) but the directory sync failed,
// so that a crash may still undo it; 0 when it failed before the rename:
// the temporary file is then removed and path is untouched;
// account_file_rename_refused when only the rename was refused, for that
// one name (a bind-mounted file: file_rename_blocked), which writing into
// the file itself (account_file_write_in_place) can still get around.
inline constexpr int account_file_rename_refused = 3;
int account_file_replace(const char *dir, const std::string &path, std::string_view text, mode_t mode, uid_t owner,
                         gid_t group, int attributes_from = -1);

// Where account_file_write_in_place keeps the earlier text while it writes.
std::string account_file_backup_path(const std::string &path);

// Writes text into the file at path itself, for a file with other hard
// links, which a rename would part from the new text, and for one whose
// rename the kernel refuses (account_file_rename_refused). current_fd is
// open on that file (under the writers' lock) and old_text is what it
// holds: that text is first put beside it as account_file_backup_path
// (through account_file_replace, so complete or not at all), then the file
// is written through file_write_in_place (the new length reserved first,
// the old text written back on a failure), then the backup removed.
// Answers 1 when done, 0 on failure with its reason. A failure that left
// the file as it was removes the backup; one that did not (or a crash)
// leaves it, and while it is there every later write in place is refused
// with a reason naming it, so that the only good copy is never replaced.
int account_file_write_in_place(const char *dir, const std::string &path, int current_fd, std::string_view old_text,
                                std::string_view text);

// True when name is one of account_file_replace's temporary names for the
// file named file_name.
bool account_file_is_temporary(std::string_view file_name, std::string_view name);

// Removes from directory dir the regular files that account_file_replace
// left there for file_name (a crash between its create and its rename).
// Only regular files of the user owner; symbolic links and other kinds of
// file are left alone and never followed. Answers how many were removed,
// or -1 when dir cannot be read.
int account_file_remove_temporaries(const char *dir, std::string_view file_name, uid_t owner);
