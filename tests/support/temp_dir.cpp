/*
 * Gives tests a scratch directory that lives as long as its object, along with whole-file reads
 * and writes and the location of the built programs.
 */
#include "support/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace halvern_test {

TempDir::TempDir() {
  const char *base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/halvern-test-XXXXXX";
  // mkdtemp replaces the X's inside pattern itself, so pattern holds the real path afterwards.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // With an error code remove_all reports a failed removal there instead of throwing out of the
  // destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::windows_file(const std::string &name) const {
  // file("a/b") under /tmp/x becomes "C:\tmp\x\a\b".
  std::string p = "C:" + file(name);
  for (char &c : p)
    if (c == '/') c = '\\';
  return p;
}

bool write_file(const std::string &path, const std::string &text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out);
}

std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string bin_dir() {
  const char *dir = std::getenv("HALVERN_BIN_DIR");
  // An unset variable gives "", as a std::string cannot be built from a null pointer.
  return dir ? dir : "";
}

}  // namespace halvern_test
