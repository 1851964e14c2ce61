// Directory searches over large directories: a full listing and lookups of
// single names (path_kind, as the module's file tests make them) in
// directories of 1,000, 16,000 and 100,000 long-named files, all of one
// short-name form, which is the hardest case for short names. Prints the
// cost per listed entry and per lookup; the goal is a flat cost per entry
// across the sizes and an exact lookup in 100,000 entries under 50 ms.
//   halvern-directory-bench [--quick] [--dir PARENT]
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "textfile/file_search.h"
#include "win32.h"

namespace {

using clock_type = std::chrono::steady_clock;

double ms_since(clock_type::time_point start) {
  return std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
}

std::string long_name(int i) {
  char name[64];
  std::snprintf(name, sizeof name, "Long File Name %06d.text", i);
  return name;
}

std::string windows_of(const std::string &host_path) { return "C:" + host_path; }  // '/' separates too

bool make_directory(const std::string &dir, int entries) {
  std::filesystem::create_directories(dir);
  for (int i = 0; i < entries; ++i) {
    const int fd = ::open((dir + "/" + long_name(i)).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    ::close(fd);
  }
  const int fd = ::open((dir + "/PROBE.TXT").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// Milliseconds for one listing of every entry; *count the entries seen.
double list_all(const std::string &dir, size_t *count) {
  const auto start = clock_type::now();
  WIN32_FIND_DATAA data;
  HANDLE h = FindFirstFileA((windows_of(dir) + "/*").c_str(), &data);
  *count = 0;
  if (h != INVALID_HANDLE_VALUE) {
    do ++*count;
    while (FindNextFileA(h, &data));
    FindClose(h);
  }
  return ms_since(start);
}

// Mean milliseconds of path_kind on path, over rounds; -1 when the answer
// is not the expected kind.
double lookup(const std::string &path, int expected, int rounds) {
  const auto start = clock_type::now();
  for (int i = 0; i < rounds; ++i)
    if (path_kind(path.c_str()) != expected) return -1;
  return ms_since(start) / rounds;
}

}  // namespace

int main(int argc, char **argv) {
  bool quick = false;
  std::string parent = std::filesystem::temp_directory_path().string();
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--quick") == 0)
      quick = true;
    else if (std::strcmp(argv[i], "--dir") == 0 && i + 1 < argc)
      parent = argv[++i];
    else {
      std::fprintf(stderr, "usage: %s [--quick] [--dir PARENT]\n", argv[0]);
      return 2;
    }
  }
  const std::string root = parent + "/halvern-dirbench-" + std::to_string(getpid());
  const std::vector<int> sizes = quick ? std::vector<int>{1000, 16000} : std::vector<int>{1000, 16000, 100000};
  const int rounds = 5;
  std::printf("| entries | list ms | list us/entry | 8.3 name ms | long name ms | other case ms | missing ms |\n");
  std::printf("|---|---|---|---|---|---|---|\n");
  int status = 0;
  for (int size : sizes) {
    const std::string dir = root + "/d" + std::to_string(size);
    if (!make_directory(dir, size)) {
      std::fprintf(stderr, "cannot fill %s\n", dir.c_str());
      status = 1;
      break;
    }
    size_t count = 0;
    const double listed = list_all(dir, &count);
    const std::string base = windows_of(dir) + "/";
    const double short_kind = lookup(base + "PROBE.TXT", 1, rounds);
    const double long_kind = lookup(base + long_name(size / 2), 1, rounds);
    std::string other_case = long_name(size / 2);
    for (char &c : other_case) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const double other_kind = lookup(base + other_case, 1, rounds);
    const double missing = lookup(base + "Missing File.text", 0, rounds);
    if (count != static_cast<size_t>(size) + 3 || short_kind < 0 || long_kind < 0 || other_kind < 0 || missing < 0) {
      std::fprintf(stderr, "wrong answers in %s (listed %zu)\n", dir.c_str(), count);
      status = 1;
    }
    std::printf("| %d | %.1f | %.2f | %.3f | %.3f | %.1f | %.1f |\n", size, listed, listed * 1000 / size, short_kind,
                long_kind, other_kind, missing);
    std::fflush(stdout);
    std::filesystem::remove_all(dir);
  }
  std::filesystem::remove_all(root);
  return status;
}
