// win32_save_file: replacing the contents of the file that was loaded
// without losing the file, its links, its owner, its attributes or its
// earlier backup. The replacing itself is platform/posix/file_replace.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "kernel_internal.h"
#include "platform/posix/fd_io.h"
#include "platform/posix/file_replace.h"

namespace {

// Of a long name only this much goes into a temporary name, which must
// stay within the file system's 255 bytes.
constexpr size_t temporary_name_room = 200;

enum identity_state : DWORD { identity_none = 0, identity_file = 1, identity_no_file = 2 };

std::string parent_of(const std::string &path) {
  std::string::size_type slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string name_of(const std::string &path) {
  std::string::size_type slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "." NAME "." (the random letters follow): hidden beside its file.
std::string temporary_prefix(const std::string &name) {
  std::string prefix(1, '.');
  prefix.append(name, 0, temporary_name_room);
  prefix.push_back('.');
  return prefix;
}

bool set_place(win32_file_identity *identity, const std::string &place) {
  if (place.size() >= sizeof identity->place) return false;
  std::memcpy(identity->place, place.c_str(), place.size() + 1);
  return true;
}

// A descriptor that closes itself.
struct descriptor {
  int fd = -1;
  descriptor() = default;
  explicit descriptor(int opened) : fd(opened) {}
  descriptor(const descriptor &) = delete;
  descriptor &operator=(const descriptor &) = delete;
  ~descriptor() {
    if (fd >= 0) close(fd);
  }
};

int open_directory(const std::string &path) { return open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }

DWORD failed(win32_save_report *report, int error) {
  report->error = hwin32::error_from_errno(error);
  return WIN32_SAVE_FAILED;
}

// A file that did not exist: made exclusively (a name or link that
// appeared meanwhile is refused), removed again on failure.
DWORD create_new(int dir_fd, const std::string &name, const char *data, size_t size, win32_save_report *report) {
  int fd = openat(dir_fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return errno == EEXIST ? WIN32_SAVE_NOT_LOADED_FILE : failed(report, errno);
  int error = fd_pwrite_all(fd, data, size, 0);
  if (!error && fsync(fd) != 0) error = errno;
  if (close(fd) != 0 && !error) error = errno;
  if (error) {
    unlinkat(dir_fd, name.c_str(), 0);
    return failed(report, error);
  }
  fsync(dir_fd);  // the file is made; a failed sync cannot undo it
  return WIN32_SAVE_DONE;
}

// Opens what the name holds now for reading and, when the caller may,
// writing. 0, or the errno of the failed open; *write_error says why it
// is open for reading only.
int open_current(int dir_fd, const std::string &name, descriptor &file, struct stat *st, int *write_error) {
  *write_error = 0;
  int error = file_open_at(dir_fd, name.c_str(), O_RDWR, &file.fd, st);
  if (error == EACCES || error == EPERM || error == EROFS || error == ETXTBSY) {
    *write_error = error;
    error = file_open_at(dir_fd, name.c_str(), O_RDONLY, &file.fd, st);
  }
  return error;
}

bool same_file(const struct stat &st, const win32_file_identity *loaded) {
  return !loaded || (loaded->state == identity_file && st.st_dev == loaded->device && st.st_ino == loaded->inode);
}

}  // namespace

WIN32_API BOOL win32_file_identify_handle(int handle, win32_file_identity *identity) {
  if (!identity) return FALSE;
  identity->state = identity_none;
  identity->place[0] = '\0';
  struct stat st;
  if (fstat(handle, &st) != 0) return FALSE;
  // The kernel's own name of the open file; checked against the file, so a
  // name that changed meanwhile records nothing.
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", handle);
  char resolved[PATH_MAX];
  ssize_t n = readlink(link, resolved, sizeof resolved - 1);
  if (n <= 0) return FALSE;
  resolved[n] = '\0';
  struct stat named;
  if (resolved[0] != '/' || lstat(resolved, &named) != 0 || named.st_dev != st.st_dev || named.st_ino != st.st_ino)
    return FALSE;
  if (!set_place(identity, resolved)) return FALSE;
  identity->device = st.st_dev;
  identity->inode = st.st_ino;
  identity->state = identity_file;
  return TRUE;
}

WIN32_API BOOL win32_file_identify_missing(const char *path, win32_file_identity *identity) {
  if (!identity) return FALSE;
  identity->state = identity_none;
  std::string host;
  if (!path || !hwin32::host_path(path, host)) return FALSE;
  char resolved[PATH_MAX];
  std::string place = realpath(parent_of(host).c_str(), resolved) ? std::string(resolved) : parent_of(host);
  if (place.empty() || place.back() != '/') place += '/';
  if (!set_place(identity, place + name_of(host))) return FALSE;
  identity->device = 0;
  identity->inode = 0;
  identity->state = identity_no_file;
  return TRUE;
}

WIN32_API DWORD win32_save_file(const char *path, const char *backup, const void *data, size_t size, DWORD flags,
                                const win32_file_identity *loaded, win32_save_report *report) {
  win32_save_report ignored;
  if (!report) report = &ignored;
  *report = {FALSE, FALSE, 0};
  const char *bytes = static_cast<const char *>(data);
  std::string host, host_backup;
  if (!path || (!data && size) || !hwin32::host_path(path, host)) {
    report->error = path ? GetLastError() : ERROR_INVALID_PARAMETER;
    return WIN32_SAVE_FAILED;
  }
  if (loaded && loaded->state == identity_none) return WIN32_SAVE_NOT_LOADED_FILE;
  if (backup && !hwin32::host_path(backup, host_backup)) backup = nullptr;
  const std::string place = loaded ? std::string(loaded->place) : host;
  const std::string name = name_of(place);
  descriptor directory(open_directory(parent_of(place)));
  if (directory.fd < 0) return failed(report, errno);

  descriptor file;
  struct stat current;
  int write_error = 0;
  if (int error = open_current(directory.fd, name, file, &current, &write_error)) {
    if (error == ENOENT) {
      if (loaded && loaded->state != identity_no_file) return WIN32_SAVE_NOT_LOADED_FILE;  // removed since
      return create_new(directory.fd, name, bytes, size, report);
    }
    if (error == ELOOP) return WIN32_SAVE_NOT_LOADED_FILE;  // a symbolic link now
    if (error == EISDIR) return WIN32_SAVE_NOT_REGULAR;
    return failed(report, error);
  }
  if (!S_ISREG(current.st_mode)) return WIN32_SAVE_NOT_REGULAR;
  if (!same_file(current, loaded)) return WIN32_SAVE_NOT_LOADED_FILE;
  if (!(current.st_mode & 0222)) return WIN32_SAVE_READ_ONLY;
  if (write_error == EACCES) {
    report->error = hwin32::error_from_errno(write_error);
    return WIN32_SAVE_DENIED;
  }
  if (write_error) return failed(report, write_error);  // immutable, append-only, read-only file system

  file_replace_job job;
  job.dir_fd = directory.fd;
  job.name = name;
  job.current_fd = file.fd;
  job.current = current;
  job.temporary_prefix = temporary_prefix(name);
  job.copy = {current.st_mode, current.st_uid, current.st_gid, file.fd};
  job.data = bytes;
  job.size = size;
  job.in_place = current.st_nlink > 1;
  job.in_place_fallback = true;
  job.without_backup = (flags & WIN32_SAVE_WITHOUT_BACKUP) != 0;
  descriptor backup_directory(backup ? open_directory(parent_of(host_backup)) : -1);
  if (backup_directory.fd >= 0) {
    job.backup_dir_fd = backup_directory.fd;
    job.backup_name = name_of(host_backup);
    job.backup_prefix = temporary_prefix(job.backup_name);
  }
  file_replace_result result;
  file_replace_status status = file_replace(job, &result);
  report->in_place = result.in_place;
  report->backup_made = result.backup_made;
  if (status == file_replace_no_backup) return WIN32_SAVE_NO_BACKUP;
  if (status != file_replaced) return failed(report, result.failure.error);
  return WIN32_SAVE_DONE;
}
