// The sockets library binding: path, user count, load/bind/start on the
// first use and stop/unload on the last release, all under one lock.
#include "netlib/winsock_binding.h"

#include <cstring>
#include <mutex>

#include "netlib/settings_record.h"
#include "netlib/transports.h"
#include "runtime/ama.h"
#include "textfile/file_search.h"
#include "textfile/text_routines.h"

winsock_entry_table winsock;

namespace {

constexpr uint16_t description_alloc_id = 13100;
constexpr uint16_t placeholder_alloc_id = 13101;
constexpr uint16_t plain_name_alloc_id = 13102;
constexpr uint16_t found_path_alloc_id = 13103;

constexpr WORD requested_version = 0x0101;
// WSACleanup is repeated until the library says it is no longer started;
// a library that keeps failing otherwise (a failed network subsystem)
// would hold the caller forever, so the loop gives up after this many.
constexpr int cleanup_attempt_limit = 64;

// Guards everything below and the transport table's filling.
std::mutex binding_lock;
char *library_path = nullptr;
HMODULE library_handle = nullptr;
std::atomic<int32_t> user_count{0};
bool loaded_flag = false;
bool release_when_idle = false;
char *description = nullptr;

void replace_text(char *&slot, const char *text, uint16_t alloc_id) {
  ama_free(slot);
  slot = text ? ama_strdup(text, alloc_id) : nullptr;
}

// Chooses the transports once per process (until a test reset).
void fill_transport_table() {
  if (transports.read.load()) return;
  transports.send = buffered_send;
  if (network_option_set(option_blocking)) {
    transports.write = blocking_write;
    transports.read = blocking_read;
  } else {
    transports.write = nb_write;
    transports.read = nb_read;
  }
}

template <typename Fn>
void bind_entry(std::atomic<Fn> &entry, WORD ordinal) {
  FARPROC address = GetProcAddress(library_handle, MAKEINTRESOURCEA(ordinal));
  // Through the generic function type: the entry's real type is Fn.
  entry = reinterpret_cast<Fn>(reinterpret_cast<void (*)(void)>(address));
}

// Visits every entry of the table with its ordinal: the one list of the
// published ordinal assignment.
template <typename Visit>
void for_each_entry(Visit visit) {
  visit(winsock.accept, 1);
  visit(winsock.bind, 2);
  visit(winsock.closesocket, 3);
  visit(winsock.connect, 4);
  visit(winsock.getpeername, 5);
  visit(winsock.htonl, 8);
  visit(winsock.htons, 9);
  visit(winsock.inet_addr, 10);
  visit(winsock.inet_ntoa, 11);
  visit(winsock.ioctlsocket, 12);
  visit(winsock.listen, 13);
  visit(winsock.recv, 16);
  visit(winsock.recvfrom, 17);
  visit(winsock.select, 18);
  visit(winsock.send, 19);
  visit(winsock.sendto, 20);
  visit(winsock.setsockopt, 21);
  visit(winsock.shutdown, 22);
  visit(winsock.socket, 23);
  visit(winsock.gethostbyname, 52);
  visit(winsock.gethostname, 57);
  visit(winsock.WSAAsyncSelect, 101);
  visit(winsock.WSAAsyncGetHostByName, 103);
  visit(winsock.WSAGetLastError, 111);
  visit(winsock.WSACancelBlockingCall, 113);
  visit(winsock.WSAStartup, 115);
  visit(winsock.WSACleanup, 116);
}

// Ends every start-up of the library (WSACleanup until "not initialised"),
// then unloads it. Caller holds the lock and a handle.
void stop_and_unload() {
  if (winsock_WSACleanup_fn cleanup = winsock.WSACleanup) {
    for (int attempt = 0; attempt < cleanup_attempt_limit; ++attempt) {
      // A successful call sets no error code, so only a failure is asked
      // for its reason; a stale code must not end the loop early.
      if (cleanup() == 0) continue;
      int32_t code = winsock_last_error();
      if (code == WSANOTINITIALISED) break;
      if (code == WSAEINPROGRESS) {
        if (winsock_WSACancelBlockingCall_fn cancel = winsock.WSACancelBlockingCall) cancel();
      }
    }
  }
  FreeLibrary(library_handle);
  loaded_flag = false;
}

void release_locked(int32_t force) {
  int32_t remaining = --user_count;
  if (!force && !release_when_idle) return;
  if (!force && remaining != 0) return;
  if (library_handle) stop_and_unload();
  library_handle = nullptr;
}

}  // namespace

int32_t winsock_setup(void) {
  std::lock_guard<std::mutex> guard(binding_lock);
  replace_text(description, "(Not loaded)", placeholder_alloc_id);
  if (network_option_set(option_no_sockets)) return 0;
  release_when_idle = true;
  if (network_option_set(option_plain_name)) {
    replace_text(library_path, winsock_library_name, plain_name_alloc_id);
    return library_path ? 1 : 0;
  }
  if (loaded_flag) return 1;
  if (!library_path) {
    char found[MAX_PATH];
    if (!locate_file(winsock_library_name, found)) return 0;
    replace_text(library_path, found, found_path_alloc_id);
    if (!library_path) return 0;
  }
  return 1;
}

int32_t winsock_acquire(void) {
  std::lock_guard<std::mutex> guard(binding_lock);
  if (!library_path) {
    loaded_flag = false;
    return 0;
  }
  ++user_count;
  fill_transport_table();
  if (library_handle) return 1;

  library_handle = LoadLibraryA(library_path);
  if (!library_handle) {
    --user_count;
    return 0;
  }
  winsock_bind();

  WSADATA data{};
  winsock_WSAStartup_fn startup = winsock.WSAStartup;
  if (startup && startup(requested_version, &data) == 0) {
    loaded_flag = true;
    char text[WSADESCRIPTION_LEN + 1];
    copy_bounded(text, data.szDescription, sizeof text);
    replace_text(description, text, description_alloc_id);
    return 1;
  }
  loaded_flag = false;
  FreeLibrary(library_handle);
  library_handle = nullptr;
  --user_count;
  return 0;
}

int32_t winsock_bind(void) {
  // Any held handle is taken as valid: handles here are addresses, and no
  // part of their value marks them as bad.
  if (!library_handle) return 0;
  for_each_entry([](auto &entry, WORD ordinal) { bind_entry(entry, ordinal); });
  return 1;
}

void winsock_release(int32_t force) {
  std::lock_guard<std::mutex> guard(binding_lock);
  release_locked(force);
}

void winsock_shutdown(void) { winsock_release(1); }

int32_t winsock_available(void) {
  std::lock_guard<std::mutex> guard(binding_lock);
  if (!release_when_idle) return loaded_flag ? 1 : 0;
  return library_path ? 1 : 0;
}

int32_t winsock_last_error(void) {
  winsock_WSAGetLastError_fn last_error = winsock.WSAGetLastError;
  return last_error ? last_error() : WSANOTINITIALISED;
}

int32_t winsock_user_count(void) { return user_count.load(); }

int32_t winsock_loaded(void) {
  std::lock_guard<std::mutex> guard(binding_lock);
  return loaded_flag ? 1 : 0;
}

char *winsock_description(char *buffer, int32_t size) {
  std::lock_guard<std::mutex> guard(binding_lock);
  if (buffer && size > 0) copy_bounded(buffer, description ? description : "", static_cast<size_t>(size));
  return buffer;
}

char *winsock_library_path(char *buffer, int32_t size) {
  std::lock_guard<std::mutex> guard(binding_lock);
  if (buffer && size > 0) copy_bounded(buffer, library_path ? library_path : "", static_cast<size_t>(size));
  return buffer;
}

int32_t winsock_set_library_path(const char *path) {
  std::lock_guard<std::mutex> guard(binding_lock);
  if (library_handle) return 0;
  replace_text(library_path, path, found_path_alloc_id);
  return (!path || library_path) ? 1 : 0;
}

void winsock_debug_reset(void) {
  std::lock_guard<std::mutex> guard(binding_lock);
  if (library_handle) stop_and_unload();
  library_handle = nullptr;
  replace_text(library_path, nullptr, 0);
  replace_text(description, nullptr, 0);
  user_count = 0;
  loaded_flag = false;
  release_when_idle = false;
  for_each_entry([](auto &entry, WORD) { entry = nullptr; });
  transports.read = nullptr;
  transports.send = nullptr;
  transports.write = nullptr;
}
