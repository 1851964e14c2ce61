#include "host/config/config_file.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/config/config_values.h"
#include "host/accounts/secret_wipe.h"
#include "host/host_log.h"
#include "platform/posix/fd_io.h"

namespace {

constexpr size_t config_file_max = 1 << 20;  // more is no configuration file
constexpr size_t shown_key_max = 64;         // a longer "key" is not repeated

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

// The whole file from one descriptor, with its judgement; 0, or the errno
// of the failure (ENOENT: no file). A symbolic link is followed for the
// text (as any reader would) but never trusted; a file that is not regular
// is not read at all.
int read_whole_file(const std::string &path, std::string *text, std::string *untrusted) {
  const int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  int fd = open(path.c_str(), flags | O_NOFOLLOW);
  bool link = false;
  if (fd < 0 && errno == ELOOP) {
    link = true;
    fd = open(path.c_str(), flags);
  }
  if (fd < 0) return errno;
  struct stat info {};
  int error = fstat(fd, &info) != 0 ? errno : S_ISREG(info.st_mode) ? 0 : EINVAL;
  if (!error) *untrusted = link ? "it is a symbolic link" : distrust(info);
  if (!error) {
    // One byte over the limit tells a file that is too long.
    std::string whole(config_file_max + 1, '\0');
    size_t got = 0;
    error = fd_read_full(fd, whole.data(), whole.size(), &got);
    if (!error && got > config_file_max) error = EFBIG;
    whole.resize(got);
    text->append(whole);
  }
  close(fd);
  if (error) text->clear();
  return error;
}

// A key as a message may repeat it: a word of letters, digits and "_-.",
// not too long; anything else (a pasted password) is not repeated.
std::string key_in_message(const std::string &key) {
  if (key.empty() || key.size() > shown_key_max ||
      key.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-.") != std::string::npos)
    return "a key";
  return "key '" + key + "'";
}

struct parser {
  host_config *config;
  std::string where(int line) const { return config->file + " line " + std::to_string(line) + ": [HOST] "; }
  void problem(bool fatal, int line, const std::string &text) { config->problems.push_back({fatal, where(line) + text}); }

  void entry(int line, const std::string &key, std::string value) {
    const size_t k = config_key_find(key);
    if (k == config_key_count) {
      problem(false, line, key_in_message(key) + " is not known; ignored");
      return;
    }
    const config_key &row = config_keys[k];
    config_entry &entry = config->entries[k];
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    if (entry.line)
      problem(false, line, std::string(row.name) + " is given again (first on line " + std::to_string(entry.line) +
                               "); this line is used");
    entry.line = line;
    std::string normal, reason;
    if (!config_value_check(row, value, &normal, &reason)) {
      const std::string shown =
          row.flags & config_secret ? "" : " '" + host_escape_controls(value.c_str()) + "'";
      problem(true, line, std::string(row.name) + shown + " " + reason);
      entry.bad = true;
      entry.present = false;
      entry.value = row.fallback;
      return;
    }
    entry.bad = false;
    entry.present = !normal.empty();
    entry.value = normal.empty() ? row.fallback : normal;
  }

  void text(const std::string &all) {
    bool in_host = false;
    int number = 0;
    for (size_t start = 0; start < all.size();) {
      size_t end = all.find('\n', start);
      if (end == std::string::npos) end = all.size();
      std::string line = all.substr(start, end - start);
      start = end + 1;
      ++number;
      if (!line.empty() && line[0] == '[') {
        const size_t close = line.find(']');
        in_host = close != std::string::npos && !strcasecmp(line.substr(1, close - 1).c_str(), "HOST");
        continue;
      }
      if (!in_host) continue;
      line = trimmed(line.substr(0, line.find('#')));
      if (line.empty() || line[0] == ';') continue;
      const size_t separator = line.find_first_of(":=");
      if (separator == std::string::npos) {
        problem(false, number, "line is not 'KEY: value'; ignored");
        continue;
      }
      entry(number, trimmed(line.substr(0, separator)), trimmed(line.substr(separator + 1)));
    }
  }
};

void set_defaults(host_config *config) {
  for (size_t k = 0; k < config_key_count; ++k) config->entries[k].value = config_keys[k].fallback;
}

}  // namespace

host_config config_text_parse(const std::string &path, const std::string &text) {
  host_config config;
  config.file = path;
  config.exists = true;
  set_defaults(&config);
  // A byte-order mark that an editor put first would hide the first header.
  constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";
  parser{&config}.text(text.rfind(byte_order_mark, 0) == 0 ? text.substr(byte_order_mark.size()) : text);
  return config;
}

host_config config_file_read(const std::string &path) {
  std::string text, untrusted;
  const int error = read_whole_file(path, &text, &untrusted);
  host_config config = config_text_parse(path, text);
  secret_wipe(text);  // the file may hold a connection string's password
  config.untrusted = untrusted;
  if (error == ENOENT) {
    config.exists = false;
  } else if (error) {
    config.read_error = error;
    const char *reason = error == EINVAL ? "it is not a regular file" : error == EFBIG ? "it is over 1 MiB" : std::strerror(error);
    config.problems.push_back({true, "cannot read " + path + ": " + reason});
  }
  return config;
}

std::string config_untrusted_for(const host_config &config, size_t key) {
  if (!config.entries[key].present && !config.entries[key].bad) return "";
  return config.untrusted;
}

bool config_has_fatal(const host_config &config) {
  for (const config_problem &p : config.problems)
    if (p.fatal) return true;
  return false;
}
