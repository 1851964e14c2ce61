// Helpers shared by the test programs. Tests may use POSIX freely.
#pragma once

#include <string>

namespace halvern_test {

// A fresh directory under $TMPDIR (or /tmp), removed with its contents when
// the object goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;

  const std::string &path() const { return path_; }
  // path() joined with a relative name.
  std::string file(const std::string &name) const { return path_ + "/" + name; }
  // The Windows form of file(name): "C:\tmp\...\name".
  std::string windows_file(const std::string &name) const;

 private:
  std::string path_;
};

// Writes text to a file (binary, exactly these bytes); true on success.
bool write_file(const std::string &path, const std::string &text);
// The whole file, or "" when it cannot be read.
std::string read_file(const std::string &path);
// Directory of the built programs and libraries (HALVERN_BIN_DIR).
std::string bin_dir();

}  // namespace halvern_test
