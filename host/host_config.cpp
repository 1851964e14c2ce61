/*
 * Looks one key up in the [HOST] section and reports, beside the value, why its file may not be
 * trusted. host_config_read reads the file afresh on each call, then find_key scans the text;
 * nothing is cached, so two calls may see different contents. An unreadable or oversized file
 * gives the fallback, just as a missing key does.
 */
#include "host/host_config.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <sstream>

namespace {

constexpr const char config_file_name[] = "HALVERN.INI";
constexpr size_t config_file_max = 1 << 20;  // more is no configuration file

std::string trimmed(const std::string &text) {
  const size_t begin = text.find_first_not_of(" \t\r");
  if (begin == std::string::npos) return "";
  const size_t end = text.find_last_not_of(" \t\r");
  return text.substr(begin, end - begin + 1);
}

// Why the file behind info may not decide what a root process does, or "".
std::string distrust(const struct stat &info) {
  if (!S_ISREG(info.st_mode)) return "it is not a regular file";
  const uid_t self = geteuid();
  // Root's files pass this test whoever runs it; a process with effective uid 1000 also accepts
  // files of uid 1000, while root accepts only its own.
  if (info.st_uid != 0 && (self == 0 || info.st_uid != self))
    return "it is owned by uid " + std::to_string(info.st_uid) + (self == 0 ? ", not by root" : ", not by root or this user");
  if (info.st_mode & (S_IWGRP | S_IWOTH)) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    return std::string("its group or others may write it (mode ") + mode + ")";
  }
  if (info.st_nlink != 1) return "it has " + std::to_string(info.st_nlink) + " hard links";
  return "";
}

// The whole file from one descriptor, with its judgement. A symbolic link
// is followed for the text (as any reader would) but never trusted; a
// file that is not regular (a FIFO that would block) is not read at all.
bool read_config_file(const std::string &path, std::string *text, std::string *untrusted) {
  // O_NONBLOCK keeps the open of a FIFO without a writer from hanging before fstat can tell its
  // type.
  const int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  int fd = open(path.c_str(), flags | O_NOFOLLOW);
  bool link = false;
  // O_NOFOLLOW makes open fail with ELOOP on a final symbolic link; the second open follows it,
  // and link remembers that.
  if (fd < 0 && errno == ELOOP) {
    link = true;
    fd = open(path.c_str(), flags);
  }
  if (fd < 0) return false;
  struct stat info {};
  bool read_whole = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  if (read_whole) *untrusted = link ? "it is a symbolic link" : distrust(info);
  char buffer[8192];
  while (read_whole) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // End of file, n == 0, is the only good way out; a read error or a total above 1 MiB leaves
    // read_whole false, and the partial text is dropped below.
    if (n <= 0 || text->size() + static_cast<size_t>(n) > config_file_max) {
      read_whole = n == 0;
      break;
    }
    text->append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  if (!read_whole) text->clear();
  return read_whole;
}

bool find_key(const std::string &text, const char *key, std::string *value) {
  std::istringstream in(text);
  bool in_section = false;
  for (std::string line; std::getline(in, line);) {
    line = trimmed(line);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line[0] == '[') {
      // Any other header ends the section, and a later [HOST] opens it again.
      in_section = !strcasecmp(line.c_str(), "[HOST]");
      continue;
    }
    if (!in_section) continue;
    // The first separator splits, so "ACCOUNTS: pam:login" gives the value "pam:login".
    const size_t separator = line.find_first_of(":=");
    if (separator == std::string::npos) continue;
    if (!strcasecmp(trimmed(line.substr(0, separator)).c_str(), key)) {
      *value = trimmed(line.substr(separator + 1));
      // The first match wins, even when its value is empty.
      return true;
    }
  }
  return false;
}

}  // namespace

host_config_item host_config_read(const std::string &base_dir, const char *key, const std::string &fallback) {
  host_config_item item;
  item.file = base_dir + "/" + config_file_name;
  item.value = fallback;
  std::string text;
  if (read_config_file(item.file, &text, &item.untrusted)) item.present = find_key(text, key, &item.value);
  if (!item.present) item.value = fallback;
  return item;
}

std::string host_config_value(const std::string &base_dir, const char *key, const std::string &fallback) {
  return host_config_read(base_dir, key, fallback).value;
}
