#include "host/control_socket.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "host/base_dir.h"
#include "host/host_context.h"
#include "host/host_entries.h"
#include "host/host_log.h"
#include "host/host_options.h"
#include "host/service_status.h"
#include "host/terminal/terminal.h"
#include "platform/posix/fd_io.h"
#include "win32.h"

namespace {
// The host's wait for a whole request line: the main loop serves a ctl
// connection at a time, so a client that trickles its line may hold it up
// no longer than this. The ctl client sends its line in one write.
constexpr int request_deadline_ms = 1500;
// The ctl client's wait for each part of the reply.
constexpr int reply_wait_ms = 2000;

bool make_address(const std::string &path, sockaddr_un *address) {
  std::memset(address, 0, sizeof *address);
  address->sun_family = AF_UNIX;
  if (path.size() >= sizeof address->sun_path) return false;
  std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
  return true;
}

bool peer_is_trusted(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return cred.uid == 0 || cred.uid == geteuid();
}

// Reads one short line (without its end), all of it within
// request_deadline_ms of the call; what came by then is the request.
std::string read_request(int fd) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(request_deadline_ms);
  std::string line;
  char c;
  while (line.size() < 64) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    pollfd p{fd, POLLIN, 0};
    if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) break;
    if (read(fd, &c, 1) != 1 || c == '\n') break;
    line += c;
  }
  return line;
}

// The panel drawn as text, one row per line (without the last line end).
// The labels carry text from the network (the last user name): each row
// is escaped as the event log escapes it, so that no control character
// reaches the operator's terminal.
std::string panel_picture() {
  if (!host.panel) return "no status panel";
  char probe[1];
  std::string picture(win32_render_window(host.panel, probe, sizeof probe) + 1, '\0');
  win32_render_window(host.panel, picture.data(), picture.size());
  picture.resize(std::strlen(picture.c_str()));
  while (!picture.empty() && picture.back() == '\n') picture.pop_back();
  std::string escaped;
  size_t row = 0;
  for (;;) {
    const size_t end = picture.find('\n', row);
    escaped += host_escape_controls(picture.substr(row, end - row).c_str());
    if (end == std::string::npos) break;
    escaped += '\n';
    row = end + 1;
  }
  return escaped;
}

// The whole reply, up to the host's close, within a bounded wait.
std::string read_reply(int fd) {
  std::string reply;
  char buffer[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, reply_wait_ms) <= 0) break;
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    reply.append(buffer, static_cast<size_t>(n));
  }
  while (!reply.empty() && reply.back() == '\n') reply.pop_back();
  return reply;
}

std::string answer(const std::string &request) {
  if (request == "panel") return panel_picture();
  if (request == "enable" || request == "disable") {
    host.state(1, request == "enable" ? 0x01 : 0x02);
    service_status_note_word(host.state(0, 0));  // the service manager hears of it at once
  } else if (request != "status") {
    return "error: unknown request '" + request + "' (enable, disable, status or panel)";
  }
  const uint32_t word = host.state(0, 0);
  std::string status = status_word_text(word, module_listening(word));
  // A back end behind a server says whether the server answered its last
  // probe (the watch's, account_backend.h): read, never asked here.
  const int reachable = host.accounts ? host.accounts->reachability() : -1;
  if (reachable >= 0) status += reachable ? ", accounts reachable" : ", accounts unreachable";
  return status;
}

// A peer that has gone away makes this fail with EPIPE, never a SIGPIPE;
// the answer is then simply not heard.
void write_all(int fd, const std::string &text) { fd_send_all(fd, text.data(), text.size()); }

constexpr char permission_refusal[] = "error: permission denied";
}  // namespace

std::string control_socket_path(const std::string &base_dir) { return base_dir + "/" + control_socket_name; }

std::string status_word_text(unsigned int word, bool listening_now) {
  char text[64];
  const bool enabled = (word & 0xFF) == 0x81;
  const char *state = enabled ? "enabled" : (word & 0xFF) == 0x42 ? "disabled" : "unknown";
  const char *listening = enabled && !listening_now ? " not listening" : "";
  std::snprintf(text, sizeof text, "0x%X %s%s %s", word, state, listening, (word & 0x10000) ? "idle" : "busy");
  return text;
}

int control_socket_open(const std::string &base_dir) {
  std::string path = control_socket_path(base_dir);
  sockaddr_un address;
  if (!make_address(path, &address)) {
    host_log_error("control socket path too long: %s", path.c_str());
    return -1;
  }
  // Only a socket of an earlier run is replaced, never a file or a link.
  if (!base_dir_remove_stale_socket(control_socket_name)) return -1;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // Owner-only from the moment it exists.
  mode_t old_mask = umask(077);
  int rc = bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
  umask(old_mask);
  if (rc != 0 || listen(fd, 8) != 0) {
    host_log_error("cannot listen on %s: %s", path.c_str(), std::strerror(errno));
    close(fd);
    return -1;
  }
  return fd;
}

namespace {
constexpr useconds_t out_of_descriptors_pause_us = 100 * 1000;
// Whether the last accept failed for want of descriptors or memory (only
// the main loop serves the socket).
bool accept_starved = false;
}  // namespace

void control_socket_serve_one(int listen_fd) {
  int fd = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) {
    // Out of descriptors or memory the request stays queued and poll
    // reports it again at once: pause, so that the host does not spin
    // until the sessions give descriptors back, and say so once.
    const int error = errno;
    if (error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM) {
      if (!accept_starved)
        host_log_warn("cannot take a ctl request: %s; waiting for descriptors", std::strerror(error));
      accept_starved = true;
      usleep(out_of_descriptors_pause_us);
    }
    return;
  }
  accept_starved = false;
  if (peer_is_trusted(fd))
    write_all(fd, answer(read_request(fd)) + "\n");
  else
    write_all(fd, std::string(permission_refusal) + ": only the host's own user or root may ask it\n");
  close(fd);
}

int control_socket_request(const std::string &base_dir, const std::string &request, std::string *reply,
                           bool quiet) {
  const std::string path = control_socket_path(base_dir);
  sockaddr_un address;
  if (!make_address(path, &address)) {
    if (!quiet) host_log_error("control socket path too long: %s", path.c_str());
    return 1;
  }
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
    const int error = errno;
    if (quiet) {
    } else if (error == EACCES || error == EPERM) {
      host_log_error("permission denied: cannot use %s (the host's own user or root may)", path.c_str());
    } else if (error == ENOENT || error == ECONNREFUSED || error == ENOTDIR) {
      host_log_error("no host is serving %s", base_dir.c_str());
    } else {
      host_log_error("cannot reach the host serving %s: %s", base_dir.c_str(), std::strerror(error));
    }
    if (fd >= 0) close(fd);
    return 1;
  }
  write_all(fd, request + "\n");
  *reply = read_reply(fd);
  close(fd);
  if (reply->empty()) {
    if (!quiet) host_log_error("the host did not answer");
    return 1;
  }
  if (reply->rfind(permission_refusal, 0) == 0) {
    if (!quiet) host_log_error("%s", reply->c_str() + std::strlen("error: "));
    return 1;
  }
  return 0;
}

namespace {
int fetch_panel(const std::string &base_dir, std::string *picture, bool quiet) {
  return control_socket_request(base_dir, "panel", picture, quiet);
}
}  // namespace

int host_ctl_command(int argc, char **argv) {
  host_options options;
  if (int status = host_options_parse(argc, argv, &options); status >= 0) return status;
  // A closed standard output must not end ctl by a signal either.
  signal(SIGPIPE, SIG_IGN);
  const std::string &request = options.positional[0];
  if (options.watch) {
    if (request != "panel") return host_usage_error(host_command_find("ctl"), "--watch goes with panel only");
    return terminal_watch_panel(options.base_dir, fetch_panel);
  }
  std::string reply;
  if (control_socket_request(options.base_dir, request, &reply, false) != 0) return 1;
  std::printf("%s\n", reply.c_str());
  return reply.rfind("error:", 0) == 0 ? 2 : 0;
}
