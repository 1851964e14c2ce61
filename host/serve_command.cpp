#include "host/serve_command.h"

#include <fcntl.h>
#include <limits.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/accounts/account_file.h"
#include "host/accounts/accounts.h"
#include "host/accounts/accounts_start_check.h"
#include "host/accounts/hashing/hash_process.h"
#include "host/accounts/hashing/password_hash.h"
#include "host/accounts/pam/pam_backend.h"
#include "host/accounts/postgresql/pg_throttle_store.h"
#include "host/accounts/secret_wipe.h"
#include "host/commands/host_accounts_setup.h"
#include "platform/posix/fd_io.h"
#include "host/config/config_current.h"
#include "host/config/config_values.h"
#include "host/base_dir.h"
#include "host/control_socket.h"
#include "host/host_context.h"
#include "host/host_entries.h"
#include "host/event_log.h"
#include "host/host_log.h"
#include "host/listen_check.h"
#include "host/host_options.h"
#include "host/module_file.h"
#include "host/panel_report.h"
#include "host/privileges.h"
#include "host/service_status.h"
#include "host/tls_port.h"

host_context host;

namespace {
constexpr size_t max_windows_dir = 127;  // what the module keeps of a directory text

bool prepare_directories(const host_options &options) {
  mkdir(options.base_dir.c_str(), 0700);
  char real[PATH_MAX];
  if (!realpath(options.base_dir.c_str(), real)) {
    host_log_error("base directory %s: %s", options.base_dir.c_str(), std::strerror(errno));
    return false;
  }
  host.base_dir = real;
  host.base_dir_windows = host_windows_path(host.base_dir);
  if (host.base_dir_windows.empty() || host.base_dir_windows.size() > max_windows_dir) {
    host_log_error("base directory path must be at most %zu characters", max_windows_dir);
    return false;
  }
  // Nothing in the directory is touched before it is checked and this host
  // is the only one serving it.
  if (!base_dir_open(host.base_dir) || !base_dir_lock()) return false;
  std::string second = host.base_dir + "/spool";
  mkdir(second.c_str(), 0700);
  host.second_dir_windows = host_windows_path(second);
  return true;
}

std::string machine_name() {
  char name[256] = "localhost";
  gethostname(name, sizeof name - 1);
  return name;
}

HMODULE load_module() {
  std::string path = host_module_file();
  HMODULE module = LoadLibraryA(path.c_str());
  if (!module) {
    const DWORD error = GetLastError();
    // The operator knows the file by its Linux path.
    char file[PATH_MAX];
    if (!win32_path_to_host(path.c_str(), file, sizeof file)) std::snprintf(file, sizeof file, "%s", path.c_str());
    host_log_error("cannot load %s (error %u)", file, error);
    return nullptr;
  }
  if (const char *missing = hvmi_bind_entry_points(module, &host)) {
    host_log_error("HALVERNW.DLL does not export %s", missing);
    return nullptr;
  }
  return module;
}

// The first line of a file (CR and LF removed) into buffer, read straight
// into it so that no copy of the secret stays behind in a stdio buffer that
// is freed unwiped. false when the file cannot be read or its first line
// does not fit.
bool read_secret_line(const std::string &file, char *buffer, size_t size) {
  int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  // Up to the first line end only: a pipe whose writer stays open (or a
  // trickling one) must not hold the start, and nothing after the line is
  // taken into memory.
  size_t used = 0;
  bool failed = false, line_ended = false;
  while (used < size - 1 && !line_ended) {
    const ssize_t n = read(fd, buffer + used, size - 1 - used);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      failed = n < 0;
      break;
    }
    line_ended = std::memchr(buffer + used, '\n', static_cast<size_t>(n)) != nullptr;
    used += static_cast<size_t>(n);
  }
  close(fd);
  buffer[used] = '\0';
  bool whole = line_ended || used < size - 1;  // the line ended, or the file did
  buffer[std::strcspn(buffer, "\r\n")] = '\0';
  return !failed && whole;
}

// The keyset password from the first line of a file; the password stays
// out of the command line and the environment. It is read before the host
// gives up root, so that the file may stay readable by root alone.
struct keyset_password {
  char text[256] = "";
  ~keyset_password() { explicit_bzero(text, sizeof text); }
};

bool read_keyset_password(const std::string &file, keyset_password *password) {
  const bool read = read_secret_line(file, password->text, sizeof password->text);
  if (!read) host_log_error("cannot use the keyset password in %s", file.c_str());
  return read;
}

// Hands the module the password read from file.
bool set_keyset_password(HMODULE module, const keyset_password &password, const std::string &file) {
  typedef int32_t (*set_password_fn)(const char *);
  auto set_password =
      reinterpret_cast<set_password_fn>(reinterpret_cast<void *>(GetProcAddress(module, "keyset_set_password")));
  const bool taken = set_password && set_password(password.text) == 1;
  if (!taken) host_log_error("cannot use the keyset password in %s", file.c_str());
  return taken;
}

void report_accounts_note(const char *text) { host_log_warn("%s", text); }

// The event codes of what PAM said about an account (pam: back end).
constexpr uint16_t pam_event_code_1 = 6000;
constexpr uint16_t pam_event_code_2 = 20;

void report_pam_note(const char *account, const char *text) {
  const std::string event = std::string("PAM for '") + account + "': " + text;
  event_log_write(pam_event_code_1, pam_event_code_2, event.c_str());
}

// The secrets the host has read so far, which the hashing process must
// not keep a copy of: the keyset password, and what the back end's name
// holds (a connection string's password), of which the configuration's
// reading left copies all over the memory the process starts with.
keyset_password *read_secrets = nullptr;
std::vector<std::string> backend_secrets;

// Runs first in each process split off to hash (and in their spawner).
void forget_secrets() {
  std::vector<std::string> secrets = backend_secrets;
  if (read_secrets && read_secrets->text[0]) secrets.emplace_back(read_secrets->text);
  secret_scrub_memory(secrets);
  for (std::string &s : secrets) secret_wipe(s);
  if (read_secrets) explicit_bzero(read_secrets->text, sizeof read_secrets->text);
}

// The accounts as a serving host needs them: the hashing process started,
// what earlier runs left behind removed, notes reported, and the dummy hash
// of refusals made before the first client can ask.
bool prepare_accounts(const accounts_config &config) {
  accounts_set_report(report_accounts_note);
  pam_backend_set_report(report_pam_note);
  if (!hash_process_start(forget_secrets)) host_log_warn("no hashing process: hashing in the host itself");
  // Needed only by the processes just split off.
  for (std::string &s : backend_secrets) secret_wipe(s);
  backend_secrets.clear();
  const std::string named = accounts_file_path_named(config);
  const std::string served = accounts_file_path_of(config);
  if (served != named) host_log_note("passwd-file %s is %s: serving that file", named.c_str(), served.c_str());
  int removed = accounts_remove_leftovers(host.base_dir.c_str());
  const int beside = served.empty() || served == account_file_path(host.base_dir.c_str())
                         ? 0
                         : accounts_remove_leftovers_of(served);
  if (removed >= 0 && beside >= 0) removed += beside;
  if (removed > 0)
    host_log_note("removed %d temporary account file%s left by an earlier run", removed, removed == 1 ? "" : "s");
  else if (removed < 0 || beside < 0)
    host_log_warn("could not look for temporary account files beside %s",
                  beside < 0 ? served.c_str() : host.base_dir.c_str());
  if (password_hash_prepare()) return true;
  host_log_error("cannot make the hash that refusals are checked against");
  return false;
}

// The back end checked as the user the host serves as: what is wrong is
// said now, and one that cannot work stops the host.
bool accounts_ready(const accounts_config &config, account_backend &backend) {
  std::string message;
  const accounts_start_verdict verdict = accounts_start_check(config, backend, &message);
  // The kind alone: a connection string may hold a password.
  const std::string kind = config.backend_name.substr(0, config.backend_name.find(':'));
  if (verdict == accounts_start_verdict::stop)
    host_log_error("the %s accounts cannot work: %s", kind.empty() ? "file" : kind.c_str(), message.c_str());
  if (verdict == accounts_start_verdict::warning) host_log_warn("%s", message.c_str());
  return verdict != accounts_start_verdict::stop;
}

HWND create_frame_window() {
  WNDCLASSA wc = {};
  wc.lpfnWndProc = DefWindowProcA;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "HalvernHostFrame";
  RegisterClassA(&wc);
  return CreateWindowExA(0, "HalvernHostFrame", "Halvern/32", WS_OVERLAPPEDWINDOW, 0, 0, 400, 120, nullptr, nullptr,
                         wc.hInstance, nullptr);
}

constexpr unsigned service_port = 106;
// How long the host watches for the module's listener before it gives the
// start up as failed.
constexpr int readiness_wait_ms = 30000;
constexpr int readiness_poll_ms = 50;
// How often a serving host reads the module's state for the service
// manager's status line.
constexpr int status_poll_ms = 500;

// The ports bound while the host was root and handed to the module
// (settle_privileges); 0: none.
unsigned held_plain_port = 0;
unsigned held_tls_port = 0;

// Account operations read the account file whole, on whichever thread
// runs them; glibc would keep such a buffer in each thread's arena once
// freed, and a host that has served a burst would hold a hundred arenas of
// them. Buffers from 64 KiB up are mapped and unmapped instead (the host's
// hashing, which mapping would slow, runs in its own process).
void keep_large_buffers_out_of_arenas() {
  mallopt(M_MMAP_THRESHOLD, 64 * 1024);
  mallopt(M_TRIM_THRESHOLD, 128 * 1024);
}

// Signals arrive through a descriptor, so that the main loop handles them
// in order with the control socket; module threads inherit the mask.
int block_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGUSR1);
  sigaddset(&set, SIGHUP);
  sigaddset(&set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  // A file-size limit makes writes fail with EFBIG, which the event log
  // handles, instead of ending the host.
  signal(SIGXFSZ, SIG_IGN);
  sigdelset(&set, SIGPIPE);
  return signalfd(-1, &set, SFD_CLOEXEC);
}

// Stops the service and ends the process with exit_status: 0 for a stop
// asked for, 1 for a start that failed.
[[noreturn]] void stop_host(int exit_status) {
  sd_notify(0, "STOPPING=1");
  hash_process_stopping();
  host.shutdown();
  std::printf("halvern-host: stopped\n");
  std::fflush(stdout);
  std::fflush(stderr);
  // The module's threads are never stopped or awaited: end the process
  // without unloading the module under them.
  ExitProcess(static_cast<UINT>(exit_status));
}

// A start that cannot serve ends at once with exit status 1, saying why,
// so that a service manager sees the failure instead of waiting out its
// time-out.
[[noreturn]] void fail_start(const std::string &why) {
  host_log_error("%s; stopping", why.c_str());
  service_status_failed(why);
  stop_host(1);
}

// Whether the host's own process listens on port 106 and on the TLS port
// (when one is on).
bool listens_on_every_port(unsigned tls_port) {
  return process_listens_on(service_port) && (tls_port == 0 || process_listens_on(tls_port));
}

// Readiness for a service manager: READY=1 once the module's listener
// holds its ports, or the operator has the service disabled, never
// before. A port that the listener reports it cannot open, or one that is
// still closed after readiness_wait_ms, fails the start. Answers whether
// to keep watching.
bool watch_readiness(int waited_ms, unsigned tls_port) {
  const uint32_t word = host.state(0, 0);
  service_status_note_word(word);
  for (const bool tls : {false, true}) {
    const std::string failure = service_status_failure(tls);
    if (!failure.empty())
      fail_start((tls ? "not listening on TLS port " + std::to_string(tls_port) : "not listening on port 106") +
                 ": " + failure);
  }
  // The module says that its listener is up once it has opened every
  // port; the kernel's tables confirm it.
  const bool disabled = (word & 0xFF) == hvmi_status_disabled;
  const bool listening = !disabled && module_listening(word);
  if (disabled || (listening && listens_on_every_port(tls_port))) {
    service_status_ready();
    if (disabled)
      host_log_note("the service is disabled: ctl enable starts it");
    else
      host_log_note("listening on port %u", service_port);
    return false;
  }
  if (waited_ms >= readiness_wait_ms)
    fail_start("port 106" + (tls_port ? " or TLS port " + std::to_string(tls_port) : std::string()) +
               " is not listening after " + std::to_string(readiness_wait_ms / 1000) + " seconds");
  return true;
}

// Ports that the host did not bind itself must be free for the module's
// listener to take: a port that another program holds, or that this
// process may not bind, fails the start before the module is loaded.
bool ports_can_be_bound(unsigned tls_port) {
  const struct {
    const char *what;
    unsigned port;
    unsigned held;
  } ports[] = {{"port", service_port, held_plain_port}, {"TLS port", tls_port, held_tls_port}};
  for (const auto &p : ports) {
    if (p.port == 0 || p.port == p.held) continue;
    if (const int error = listen_check_bind(p.port)) {
      const std::string why = listen_check_failure_text(p.what, p.port, error);
      host_log_error("%s", why.c_str());
      service_status_failed(why);
      return false;
    }
  }
  return true;
}

// The accounts' outage, in the host's log and the service manager's status.
void report_outage(bool started) {
  host_report_accounts_outage(started);
  service_status_note_accounts(started);
}

constexpr size_t key_syslog_events = config_key_index("SYSLOG_EVENTS");

bool syslog_events() { return config_get(config_current(), key_syslog_events).value == "yes"; }

// The TLS port's settings: the command line over the configuration.
host_tls_settings tls_settings(const host_options &options) {
  auto in_force = [&](size_t key) -> const std::string & {
    return config_key_in_force(config_keys[key], options, config_get(config_current(), key).value);
  };
  host_tls_settings tls;
  tls.port = host_tls_port_parse(in_force(config_key_index("TLS_PORT")).c_str());
  tls.cert_file = in_force(config_key_index("TLS_CERT"));
  tls.key_file = in_force(config_key_index("TLS_KEY"));
  tls.tickets = in_force(config_key_index("TLS_TICKETS")) == "yes";
  return tls;
}

// With --user, binds the port as root and becomes that user; without it, a
// host started as root says that it keeps root. Runs before anything of
// the base directory is touched, so that all of it is made by the user the
// host serves as.
bool settle_privileges(const host_options &options) {
  if (options.user.empty()) {
    if (geteuid() == 0)
      host_log_warn("running as root and keeping root: give --user NAME to serve as an unprivileged user");
    return true;
  }
  if (geteuid() != 0) {
    host_log_error("--user needs the host to be started as root");
    return false;
  }
  // Another host serving the directory holds port 106 too: say that, not
  // that the port is taken.
  host_service_user user;
  const unsigned tls_port = tls_settings(options).port;
  if (!base_dir_not_served(options.base_dir) || !host_service_user_find(options.user.c_str(), &user) ||
      !host_hold_listener(service_port))
    return false;
  held_plain_port = service_port;
  if (tls_port != 0) {
    if (!host_hold_listener(static_cast<int>(tls_port))) return false;
    held_tls_port = tls_port;
  }
  return host_drop_privileges(user);
}

// SIGHUP: the configuration is read again, and files that administrators
// rotate or renew are opened afresh.
void on_hangup() {
  const config_reload_result reload = config_current_reload();
  bool syslog_changed = false;
  for (size_t key : reload.applied) {
    syslog_changed |= key == key_syslog_events;
    host_log_note("%s: %s is now %s", config_current().file.c_str(), config_keys[key].name,
                  config_value_shown(config_keys[key], config_get(config_current(), key).value).c_str());
  }
  const bool reopened =
      syslog_changed ? event_log_open(host.base_dir, syslog_events()) : event_log_reopen();
  if (reopened) host_log_note("reopened events.log");
  host_tls_reload();
}

// The pause after a failed poll: doubles from the first to the longest
// while the failure lasts, so that a lasting one (no memory for the poll)
// costs the host nothing, and one that passed costs it no time.
constexpr int poll_failure_first_pause_ms = 10;
constexpr int poll_failure_longest_pause_ms = 1000;

// Handles a failed poll of the main loop: EINTR is retried at once; any
// other failure is reported once while it lasts (*pause_ms 0: not failing)
// and waited out with a growing pause.
void pause_after_poll_failure(int error, int *pause_ms) {
  if (error == EINTR) return;
  if (*pause_ms == 0) {
    host_log_warn("the main loop cannot wait for signals and requests: %s; retrying", std::strerror(error));
    *pause_ms = poll_failure_first_pause_ms;
  }
  usleep(static_cast<useconds_t>(*pause_ms) * 1000);
  *pause_ms = std::min(*pause_ms * 2, poll_failure_longest_pause_ms);
}

[[noreturn]] void serve_forever(int signal_fd, int control_fd, unsigned tls_port) {
  bool watching = true;
  int waited_ms = 0;
  int poll_pause_ms = 0;
  for (;;) {
    if (watching)
      watching = watch_readiness(waited_ms, tls_port);
    else
      service_status_note_word(host.state(0, 0));
    pollfd fds[2] = {{signal_fd, POLLIN, 0}, {control_fd, POLLIN, 0}};
    int ready = poll(fds, control_fd >= 0 ? 2 : 1, watching ? readiness_poll_ms : status_poll_ms);
    if (watching) waited_ms += readiness_poll_ms;
    if (ready < 0) {
      pause_after_poll_failure(errno, &poll_pause_ms);
      continue;
    }
    if (poll_pause_ms != 0) host_log_note("the main loop waits again");
    poll_pause_ms = 0;
    if (ready == 0) continue;
    if (fds[1].revents & POLLIN) control_socket_serve_one(control_fd);
    if (!(fds[0].revents & POLLIN)) continue;
    signalfd_siginfo info;
    if (read(signal_fd, &info, sizeof info) != sizeof info) continue;
    if (info.ssi_signo == SIGUSR1) {
      std::printf("%s\n", panel_report_line(host.panel).c_str());
      std::fflush(stdout);
    } else if (info.ssi_signo == SIGHUP) {
      on_hangup();
    } else {
      stop_host(0);
    }
  }
}
}  // namespace

int host_serve_command(int argc, char **argv) {
  host_options options;
  if (int status = host_options_parse(argc, argv, &options); status >= 0) return status;
  if (!options.tls_port.empty() && !host_tls_port_parse(options.tls_port.c_str())) {
    host_log_error("--tls-port wants a port number from 1 to 65535, not '%s'", options.tls_port.c_str());
    return 2;
  }
  if (!config_current_load(options)) return 1;
  // Sessions hold passwords in memory: no core file may carry them away.
  accounts_disable_core_dumps();
  keep_large_buffers_out_of_arenas();
  int signal_fd = block_signals();
  static keyset_password keyset;
  read_secrets = &keyset;
  const bool with_keyset = !options.keyset_password_file.empty();
  if (with_keyset && !read_keyset_password(options.keyset_password_file, &keyset)) return 1;
  // The accounts are opened while the host may still be root: the PAM back
  // end splits its privileged helper off here, before the drop. Opening
  // only reads the configuration; nothing in the base directory is made.
  accounts_config accounts_settings;
  static std::unique_ptr<account_backend> accounts = host_accounts_open("serve", options, false, &accounts_settings);
  if (!accounts) return 1;
  // Gathered while still root, as the back end read them: a password file
  // only root may read is closed to the host once it has dropped root.
  backend_secrets = accounts_backend_secrets(accounts_settings);
  if (!settle_privileges(options) || !prepare_directories(options) || !prepare_accounts(accounts_settings)) return 1;
  if (!accounts_ready(accounts_settings, *accounts)) return 1;
  host.accounts = accounts.get();
  host.accounts_timeout_ms = accounts_settings.timeout_ms;
  host.accounts_kind = accounts_settings.backend_name.substr(0, accounts_settings.backend_name.find(':'));
  accounts_set_outage_report(report_outage);
  host.host_name = options.host_name.empty() ? machine_name() : options.host_name;
  event_log_open(host.base_dir, syslog_events());
  const host_tls_settings tls = tls_settings(options);
  if (!ports_can_be_bound(tls.port)) return 1;
  HMODULE module = load_module();
  if (!module) return 1;
  bind_session_exports(module);
  // Hosts whose accounts share a PostgreSQL database share its guessing limits.
  if (accounts_settings.backend_name.rfind("postgresql:", 0) == 0)
    if (auto use = reinterpret_cast<login_throttle_use_store_fn>(
            reinterpret_cast<void *>(GetProcAddress(module, "login_throttle_use_store")))) {
      std::string conninfo = accounts_settings.backend_name.substr(std::strlen("postgresql:"));
      use(pg_throttle_store_open(conninfo));
      secret_wipe(conninfo);
    }
  if (with_keyset && !set_keyset_password(module, keyset, options.keyset_password_file)) return 1;
  // The TLS port writes its keysets under the same password (empty: the
  // module's default).
  static std::string tls_keyset_password;
  if (with_keyset) tls_keyset_password = keyset.text;
  explicit_bzero(keyset.text, sizeof keyset.text);

  host.frame_window = create_frame_window();
  // The dialog font the host offers its modules: 8-point "MS Sans Serif"
  // (a height of -11 pixels at 96 dots per inch).
  host.dialog_font = CreateFontA(-11, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, "MS Sans Serif");
  static host_interface_table table;
  fill_host_table(&table);
  char short_name[12] = "";
  if (!options.config.empty()) host_map_config_file(host.base_dir, options.config);
  host.init("HALVERNW", &table, short_name);
  host.panel = host.create_dialog(host.frame_window);
  if (!host_tls_start(module, tls, tls_keyset_password)) return 1;
  service_status_set_ports(service_port, tls.port);
  int control_fd = control_socket_open(host.base_dir);
  host.startup();
  std::printf("halvern-host: module \"%s\" is running on %s, base directory %s\n", short_name,
              host.host_name.c_str(), host.base_dir.c_str());
  std::fflush(stdout);
  host_tls_print_fingerprints();
  // ctl status reads what this watch keeps. Started here, past every
  // return of a failed start: from now on the host ends only through
  // stop_host, which runs no destructor under the watch, and every fork
  // (the hashing process's spawner, the PAM monitor) is behind.
  reachability_watch_start(*accounts);
  serve_forever(signal_fd, control_fd, tls.port);
}
