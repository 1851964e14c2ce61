// The PopPass session's line handling, fed by a client through the
// scripted sockets library. The first input byte chooses how the client's
// bytes arrive: in pieces of 1 + (byte & 63) bytes, with a "would block"
// between pieces when bit 64 is set, and with every send after the greeting
// failing with a connection reset when bit 128 is set. The rest of the input
// is what the client sends; after it the client closes.
//
// Properties: the session ends on every input, closes its socket, and
// everything it sends is whole reply lines (three digits, a space or '-',
// text, CR LF), the first of them the greeting.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_host.h"
#include "fuzz_support.h"
#include "netlib/winsock_binding.h"
#include "poppass/session.h"
#include "scripted_sockets.h"

namespace {

constexpr int ord_closesocket = 3;
constexpr int ord_recv = 16;
constexpr int ord_select = 18;
constexpr int ord_send = 19;
constexpr int would_block = 10035;
constexpr int connection_reset = 10054;

struct script_entries {
  script_reset_fn reset;
  script_push_fn push;
  script_call_count_fn call_count;
  script_sent_fn sent;
};
script_entries script;

template <typename F>
F bind_entry(HMODULE library, const char *name) {
  auto entry = reinterpret_cast<F>(reinterpret_cast<void (*)(void)>(GetProcAddress(library, name)));
  FUZZ_CHECK(entry != nullptr);
  return entry;
}

void push(int ordinal, int result, int error, std::string_view data = {}) {
  FUZZ_CHECK(script.push(ordinal, result, error, data.data(), static_cast<int>(data.size())) == 1);
}

bool is_reply_line(std::string_view line) {
  if (line.size() < 6 || line.substr(line.size() - 2) != "\r\n") return false;
  for (int i = 0; i < 3; ++i)
    if (line[i] < '0' || line[i] > '9') return false;
  if (line[3] != ' ' && line[3] != '-') return false;
  return line.substr(0, line.size() - 2).find_first_of("\r\n") == std::string_view::npos;
}

void check_sent(std::string_view sent) {
  static const std::string greeting = std::string("200 ") + fuzz_host_name + " HalvernW PopPass server ready.\r\n";
  FUZZ_CHECK(sent.substr(0, greeting.size()) == greeting);
  while (!sent.empty()) {
    size_t end = sent.find("\r\n");
    FUZZ_CHECK(end != std::string_view::npos);
    FUZZ_CHECK(is_reply_line(sent.substr(0, end + 2)));
    sent.remove_prefix(end + 2);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  const halvern_test::TempDir &base = fuzz_host_install();
  // An alias for the session to map, so that the alias path is taken too.
  fuzz_write_file(base.file("POPALIAS.HVN"), "# aliases\nbob = alice\n");
  std::string library_path = fuzz_windows_path(HALVERN_BIN_DIR_PATH "/testlibs/WSCRIPT32.DLL");
  // This reference keeps the library, and so its script, loaded for the
  // whole run, whatever the binding does with its own.
  HMODULE library = LoadLibraryA(library_path.c_str());
  FUZZ_CHECK(library != nullptr);
  script.reset = bind_entry<script_reset_fn>(library, SCRIPT_RESET_NAME);
  script.push = bind_entry<script_push_fn>(library, SCRIPT_PUSH_NAME);
  script.call_count = bind_entry<script_call_count_fn>(library, SCRIPT_CALL_COUNT_NAME);
  script.sent = bind_entry<script_sent_fn>(library, SCRIPT_SENT_NAME);
  winsock_set_library_path(library_path.c_str());
  FUZZ_CHECK(winsock_setup() == 1);
  // A use held for the whole run keeps the binding from unloading between
  // sessions.
  FUZZ_CHECK(winsock_acquire() == 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  const unsigned mode = data[0];
  const size_t piece = 1 + (mode & 63);
  const bool blocking_pauses = mode & 64;
  const bool sends_fail = mode & 128;
  std::string_view client(reinterpret_cast<const char *>(data + 1), size - 1);

  script.reset();
  // Every select answers "ready": the session never waits for a time-out.
  // Each recv and send takes at most one; the replies to one line are at
  // most the help text's lines.
  const int selects = static_cast<int>(4 * client.size() + 64);
  for (int i = 0; i < selects; ++i) push(ord_select, 1, 0);
  for (size_t at = 0; at < client.size(); at += piece) {
    if (blocking_pauses && at > 0) push(ord_recv, SOCKET_ERROR, would_block);
    push(ord_recv, static_cast<int>(client.substr(at, piece).size()), 0, client.substr(at, piece));
  }
  push(ord_recv, 0, 0);
  if (sends_fail) {
    push(ord_send, 1 << 20, 0);  // the greeting goes out whole
    push(ord_send, SOCKET_ERROR, connection_reset);
  }

  poppass_session(reinterpret_cast<void *>(static_cast<uintptr_t>(1000)));

  FUZZ_CHECK(script.call_count(ord_closesocket) == 1);
  std::string sent(static_cast<size_t>(script.sent(nullptr, 0)), '\0');
  script.sent(sent.data(), static_cast<int>(sent.size()));
  // FUZZ_SHOW=1 prints what the session sent, for looking at an input.
  if (std::getenv("FUZZ_SHOW")) std::fwrite(sent.data(), 1, sent.size(), stderr);
  check_sent(sent);
  return 0;
}
