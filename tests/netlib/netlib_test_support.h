// Shared pieces of the network library tests: the scripted sockets library
// loaded as the binding's sockets library, transcripts in a temporary
// directory, and Windows forms of build paths.
#pragma once

#include <string>
#include <vector>

#include "netlib/settings_record.h"
#include "netlib/tcp_conn.h"
#include "netlib/winsock_binding.h"
#include "scripted_sockets.h"
#include "support/temp_dir.h"

namespace netlib_test {

// Ordinals of the sockets entries the tests script.
enum ordinal : int {
  ord_closesocket = 3,
  ord_connect = 4,
  ord_getpeername = 5,
  ord_ioctlsocket = 12,
  ord_recv = 16,
  ord_select = 18,
  ord_send = 19,
  ord_shutdown = 22,
  ord_socket = 23,
  ord_gethostbyname = 52,
  ord_gethostname = 57,
  ord_cancel_blocking_call = 113,
  ord_startup = 115,
  ord_cleanup = 116,
};

// "C:\..." for a path of the Linux file system.
std::string windows_path(const std::string &posix_path);
// The Windows path of a built library: bin/<relative>.
std::string built_library(const std::string &relative);

// Every test begins from the binding and transcript state of a fresh
// process and leaves it so.
void reset_library_state();

// The scripted sockets library, loaded by the test itself (so its script
// survives the binding's unloads) and set as the binding's library path.
class ScriptedSockets {
 public:
  ScriptedSockets();
  ~ScriptedSockets();
  ScriptedSockets(const ScriptedSockets &) = delete;
  ScriptedSockets &operator=(const ScriptedSockets &) = delete;

  bool loaded() const { return library_ != nullptr; }
  // winsock_setup and winsock_acquire; true when both answered 1.
  bool acquire();

  void push(int ordinal, int result, int error = 0, const std::string &data = "");
  void push_failure(int ordinal, int error) { push(ordinal, SOCKET_ERROR, error); }
  int pending(int ordinal = 0) const { return pending_(ordinal); }
  int calls(int ordinal = 0) const { return call_count_(ordinal); }
  std::vector<script_call_record> records(int ordinal) const;
  std::string sent() const;
  int startups() const { return startups_(); }

 private:
  HMODULE library_ = nullptr;
  script_reset_fn reset_ = nullptr;
  script_push_fn push_ = nullptr;
  script_pending_fn pending_ = nullptr;
  script_call_count_fn call_count_ = nullptr;
  script_call_at_fn call_at_ = nullptr;
  script_sent_fn sent_ = nullptr;
  script_startups_fn startups_ = nullptr;
};

// True when line begins with a transcript time stamp "hh:mm:ss.mmm: ".
bool starts_with_time_stamp(const std::string &line);
constexpr size_t time_stamp_length = 14;
// True for the run-time library's ctime text without its line end,
// "Wed Jan 02 02:03:55 1980".
bool is_ctime_text(const std::string &text);
// True for "<prefix><ctime text><suffix>".
bool wraps_ctime_text(const std::string &line, const std::string &prefix, const std::string &suffix);

// A transcript directory for the test; lines are read back without their
// time stamps.
class TranscriptDir {
 public:
  TranscriptDir();  // configures directory, extension LOG, switch on
  const halvern_test::TempDir &dir() const { return dir_; }
  // The named file's lines (split at CR LF), each without its
  // "hh:mm:ss.mmm: " stamp; a line whose stamp is malformed is kept whole
  // with a "!" in front, so a comparison shows it.
  std::vector<std::string> lines(const std::string &file_name) const;
  std::string raw(const std::string &file_name) const;

 private:
  halvern_test::TempDir dir_;
};

// A record of the library with its transcript going to file_name in dir.
tcp_conn *create_with_transcript(const TranscriptDir &dir, const std::string &file_name, uint32_t flags = 0,
                                 int32_t buffer_size = 0, uint32_t timeout_ms = 0);

}  // namespace netlib_test
