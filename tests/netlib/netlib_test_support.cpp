/*
 * Gives the socket tests a known starting state, a scripted sockets library and readers for
 * transcript files. Constructing ScriptedSockets clears the shared binding, transcript and
 * settings state, loads the library, binds its entries and last of all names it to the binding. A
 * test then acquires the binding, pushes results, runs the code under test and reads back the
 * recorded calls and sent bytes. Transcript text is split at CR LF and stripped of its stamps, so
 * comparisons do not depend on the clock.
 */
#include "netlib_test_support.h"

#include <sstream>

#include "gtest/gtest.h"

namespace netlib_test {

// "/tmp/a" becomes "C:\tmp\a". The path must be absolute: "tmp/a" would give "C:tmp\a", which is
// relative to the drive's current directory.
std::string windows_path(const std::string &posix_path) {
  std::string path = "C:" + posix_path;
  for (char &c : path)
    if (c == '/') c = '\\';
  return path;
}

std::string built_library(const std::string &relative) { return windows_path(halvern_test::bin_dir() + "/" + relative); }

void reset_library_state() {
  winsock_debug_reset();
  transcript_debug_reset();
  settings.network_options[0] = 0;
  settings.network_options[1] = 0;
}

namespace {
template <typename F>
F bind_script_entry(HMODULE library, const char *name) {
  // The step through void (*)(void) keeps compilers from warning about a cast between unlike
  // function types. A missing export stays null for the constructor to find.
  return reinterpret_cast<F>(reinterpret_cast<void (*)(void)>(GetProcAddress(library, name)));
}
}  // namespace

ScriptedSockets::ScriptedSockets() {
  reset_library_state();
  std::string path = built_library("testlibs/WSCRIPT32.DLL");
  library_ = LoadLibraryA(path.c_str());
  if (!library_) return;
  reset_ = bind_script_entry<script_reset_fn>(library_, SCRIPT_RESET_NAME);
  push_ = bind_script_entry<script_push_fn>(library_, SCRIPT_PUSH_NAME);
  pending_ = bind_script_entry<script_pending_fn>(library_, SCRIPT_PENDING_NAME);
  call_count_ = bind_script_entry<script_call_count_fn>(library_, SCRIPT_CALL_COUNT_NAME);
  call_at_ = bind_script_entry<script_call_at_fn>(library_, SCRIPT_CALL_AT_NAME);
  sent_ = bind_script_entry<script_sent_fn>(library_, SCRIPT_SENT_NAME);
  startups_ = bind_script_entry<script_startups_fn>(library_, SCRIPT_STARTUPS_NAME);
  // All or nothing: with one entry missing the library is let go, so a non-null library_ means
  // that each entry pointer can be called.
  if (!reset_ || !push_ || !pending_ || !call_count_ || !call_at_ || !sent_ || !startups_) {
    FreeLibrary(library_);
    library_ = nullptr;
    return;
  }
  reset_();
  winsock_set_library_path(path.c_str());
}

ScriptedSockets::~ScriptedSockets() {
  reset_library_state();
  if (library_) {
    // Guarded by library_, because reset_ may be null after a failed load.
    reset_();
    FreeLibrary(library_);
  }
}

bool ScriptedSockets::acquire() { return loaded() && winsock_setup() == 1 && winsock_acquire() == 1; }

// The size travels with the data, so it may hold zero bytes. A failed ASSERT leaves push only; the
// calling test runs on.
void ScriptedSockets::push(int ordinal, int result, int error, const std::string &data) {
  ASSERT_TRUE(loaded());
  ASSERT_EQ(push_(ordinal, result, error, data.data(), static_cast<int>(data.size())), 1) << "ordinal " << ordinal;
}

std::vector<script_call_record> ScriptedSockets::records(int ordinal) const {
  std::vector<script_call_record> found;
  script_call_record record;
  // Walks the log in index order until call_at_ answers 0 past the last record.
  for (int i = 0; call_at_(i, &record); ++i)
    if (record.ordinal == ordinal) found.push_back(record);
  return found;
}

std::string ScriptedSockets::sent() const {
  // Asked with a null buffer, the entry answers the byte count; the second call fills the string.
  std::string bytes(static_cast<size_t>(sent_(nullptr, 0)), '\0');
  sent_(bytes.data(), static_cast<int>(bytes.size()));
  return bytes;
}

TranscriptDir::TranscriptDir() { transcript_configure(windows_path(dir_.path()).c_str(), "LOG", 1); }

std::string TranscriptDir::raw(const std::string &file_name) const { return halvern_test::read_file(dir_.file(file_name)); }

bool starts_with_time_stamp(const std::string &line) {
  // "hh:mm:ss.mmm: "
  static const char shape[] = "99:99:99.999: ";
  // sizeof counts the closing zero, so the shape is 14 characters long. Shorter lines end here,
  // which keeps the indexing below in range.
  if (line.size() < sizeof shape - 1) return false;
  for (size_t i = 0; i + 1 < sizeof shape; ++i) {
    bool digit = line[i] >= '0' && line[i] <= '9';
    if (shape[i] == '9' ? !digit : line[i] != shape[i]) return false;
  }
  // The shape check has proved these are digits, so stoi cannot throw. "24:00:00.000: " has the
  // right shape and fails here.
  int hour = std::stoi(line.substr(0, 2)), minute = std::stoi(line.substr(3, 2)), second = std::stoi(line.substr(6, 2));
  return hour < 24 && minute < 60 && second < 60;
}

bool is_ctime_text(const std::string &text) {
  // A upper-case letter, a lower-case letter, 9 digit, _ digit or blank.
  static const char shape[] = "Aaa Aaa _9 99:99:99 9999";
  if (text.size() != sizeof shape - 1) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    bool ok = false;
    switch (shape[i]) {
      case 'A': ok = c >= 'A' && c <= 'Z'; break;
      case 'a': ok = c >= 'a' && c <= 'z'; break;
      case '9': ok = c >= '0' && c <= '9'; break;
      case '_': ok = c == ' ' || (c >= '0' && c <= '9'); break;
      default: ok = c == shape[i]; break;
    }
    if (!ok) return false;
  }
  return true;
}

bool wraps_ctime_text(const std::string &line, const std::string &prefix, const std::string &suffix) {
  // Must come first: it keeps prefix and suffix from overlapping and the unsigned subtraction
  // below from wrapping.
  if (line.size() < prefix.size() + suffix.size()) return false;
  if (line.compare(0, prefix.size(), prefix) != 0) return false;
  if (line.compare(line.size() - suffix.size(), suffix.size(), suffix) != 0) return false;
  return is_ctime_text(line.substr(prefix.size(), line.size() - prefix.size() - suffix.size()));
}

std::vector<std::string> TranscriptDir::lines(const std::string &file_name) const {
  std::string text = raw(file_name);
  std::vector<std::string> result;
  size_t start = 0;
  // A closing CR LF adds no empty last line, while text after the last CR LF still counts as one.
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (starts_with_time_stamp(line))
      result.push_back(line.substr(time_stamp_length));
    else
      result.push_back("!" + line);
    if (end == std::string::npos) break;
    start = end + 2;
  }
  return result;
}

tcp_conn *create_with_transcript(const TranscriptDir &dir, const std::string &file_name, uint32_t flags,
                                 int32_t buffer_size, uint32_t timeout_ms) {
  tcp_conn *conn = tcp_create(flags, buffer_size, timeout_ms);
  if (conn) tcp_set_transcript(conn, windows_path(dir.dir().file(file_name)).c_str(), 1);
  return conn;
}

}  // namespace netlib_test
