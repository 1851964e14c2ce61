#include "poppass/session.h"

#include <cstdint>
#include <cstring>

#include "core/host_interface.h"
#include "core/module_state.h"
#include "core/panel_labels.h"
#include "core/service_limits.h"
#include "netlib/settings_record.h"
#include "netlib/tcp_conn.h"
#include "netlib/transcript.h"
#include "netlib/winsock_binding.h"
#include "poppass/alias_map.h"
#include "poppass/login_throttle.h"
#include "poppass/service_events.h"
#include "poppass/session_context.h"
#include "poppass/session_replies.h"
#include "poppass/session_slots.h"
#include "poppass/tls_service.h"
#include "resources/module_resources.h"
#include "runtime/wipe_memory.h"
#include "secure/tls_session.h"
#include "textfile/host_events.h"
#include "textfile/text_routines.h"

namespace {

constexpr int line_read_size = 496;  // at most 494 characters, LF included
constexpr size_t max_argument = 128;
constexpr int alias_map_size = 255;
constexpr int max_failures = 3;
constexpr DWORD refused_login_pause_ms = 1000;

enum class session_state { greeting, awaiting_user, awaiting_pass, logged_in, ended };

struct poppass_session_data {
  tcp_conn *conn = nullptr;
  char line[512] = "";
  char command[512] = "";
  char argument[512] = "";
  char user_name[256] = "";
  char host_user[256] = "";
  char account[256] = "";
  // The whole argument of the accepted PASS: a password may be as long as
  // any argument (128 characters), or it could be set but never changed.
  char current_password[max_argument + 1] = "";
  session_state state = session_state::greeting;
  int failures = 0;
  u_long peer_address = 0;  // network byte order; 0 when it cannot be had
};

// Clears buffers that held a password, so that they do not outlive the
// session in memory (or in a core file).
void wipe_secrets(poppass_session_data &s) {
  wipe_memory(s.line, sizeof s.line);
  wipe_memory(s.command, sizeof s.command);
  wipe_memory(s.argument, sizeof s.argument);
  wipe_memory(s.current_password, sizeof s.current_password);
  wipe_memory(s.account, sizeof s.account);
}

bool reply(poppass_session_data &s, const char *text) { return tcp_printf(s.conn, "%s", text) >= 1; }

bool send_greeting(poppass_session_data &s) {
  const char *name = reinterpret_cast<const char *>(host_get_info(host_info_name));
  copy_bounded(s.line, name ? name : "", sizeof s.line);
  return tcp_printf(s.conn, poppass_reply::greeting, s.line) >= 1;
}

// A failed line ends the help: no further reply is tried.
bool send_help(poppass_session_data &s) {
  for (const char *line : poppass_reply::help_lines)
    if (!reply(s, line)) return false;
  return true;
}

// Splits the line at its first space (a TAB does not split). Blanks before
// an argument are skipped, but not before NEWPASS's: a new password is taken
// exactly as sent after the one separating space, since a blank dropped in
// silence would store a password other than the one the user typed. False
// when the argument is over-long.
bool split_command(poppass_session_data &s) {
  char *space = std::strchr(s.line, ' ');
  if (!space) {
    copy_bounded(s.command, s.line, sizeof s.command);
    s.argument[0] = '\0';
    return true;
  }
  *space = '\0';
  copy_bounded(s.command, s.line, sizeof s.command);
  const char *argument = text_equal_nocase(s.command, "NEWPASS") ? space + 1 : skip_blanks(space + 1);
  if (std::strlen(argument) > max_argument) return false;
  copy_bounded(s.argument, argument, sizeof s.argument);
  return true;
}

// Waits for the throttle's slot; the wait ends early when the service
// stops.
void wait_for_slot(uint32_t wait_ms) {
  constexpr uint32_t step_ms = 100;
  while (wait_ms > 0 && !service_stopping.load()) {
    uint32_t step = wait_ms < step_ms ? wait_ms : step_ms;
    Sleep(step);
    wait_ms -= step;
  }
}

// A PASS whose slot lies beyond the throttle's horizon: no check, the same
// pause as a refusal, and the connection ends, so that the session holds
// nothing while its client retries.
bool refuse_unchecked(poppass_session_data &s, const login_throttle_ticket &ticket) {
  login_throttle_report_unchecked(ticket, s.user_name);
  Sleep(refused_login_pause_ms);
  reply(s, poppass_reply::too_many_failures);
  return false;
}

// The accounts could not be asked: the same reply as a refusal, but no
// refusal is counted, no password failure reported and no pause made.
bool refuse_for_outage(poppass_session_data &s, login_throttle_ticket &ticket) {
  login_throttle_outage(&ticket);
  errors_counter.fetch_add(1);
  update_panel_counts();
  log_eventf(service_event_code_1, service_event_code_2,
             "HalvernW: User %s, the accounts could not be asked; login refused", s.user_name);
  s.failures += 1;
  s.state = session_state::awaiting_user;
  return reply(s, poppass_reply::login_refused);
}

bool login_check(poppass_session_data &s) {
  fold_login_name(current_limits(), s.user_name);
  map_alias(s.user_name, alias_map_size);
  // Counted before the check, so that simultaneous PASS lines share the
  // account's and the address's schedule like consecutive ones.
  login_throttle_ticket ticket;
  uint32_t wait_ms = 0;
  if (!login_throttle_begin(s.peer_address, s.user_name, &ticket, &wait_ms)) return refuse_unchecked(s, ticket);
  wait_for_slot(wait_ms);
  copy_bounded(s.host_user, s.user_name, sizeof s.host_user);
  auto lookup = host_entry_fn<host_lookup_user_fn>(host_entry_lookup_user);
  auto check = host_entry_fn<host_check_password_fn>(host_entry_check_password);
  session_context_clear_outage();
  bool accepted = lookup && check && lookup(s.user_name, s.host_user, s.account) >= 1 &&
                  check(s.host_user, s.account, s.argument, 1) != 0;
  if (accepted) {
    login_throttle_accepted(&ticket, s.user_name);
    copy_bounded(s.current_password, s.argument, sizeof s.current_password);
    s.failures = 0;
    s.state = session_state::logged_in;
    return tcp_printf(s.conn, poppass_reply::logged_in, s.host_user) >= 1;
  }
  if (session_context_outage()) return refuse_for_outage(s, ticket);
  errors_counter.fetch_add(1);
  update_panel_counts();
  log_event_res(service_event_code_1, service_event_code_2, string_password_failure, s.user_name);
  login_throttle_refused(ticket);
  // The pause comes before the reply: a client that reconnects as soon as
  // it is refused would otherwise not be slowed at all.
  Sleep(refused_login_pause_ms);
  bool sent = reply(s, poppass_reply::login_refused);
  s.failures += 1;
  s.state = session_state::awaiting_user;
  return sent;
}

bool password_change(poppass_session_data &s) {
  auto change = host_entry_fn<host_change_password_fn>(host_entry_change_password);
  session_context_clear_outage();
  // The host commits the change before it answers, so the reply never
  // announces a change that is not on disk.
  if (change && change(s.host_user, s.account, s.argument, s.current_password, 1) != 0) {
    log_event_res(service_event_code_1, service_event_code_2, string_password_changed, s.host_user);
    return reply(s, poppass_reply::password_changed);
  }
  if (session_context_outage())
    log_eventf(service_event_code_1, service_event_code_2,
               "HalvernW: User %s, the accounts could not be asked; password not changed", s.host_user);
  return reply(s, poppass_reply::change_refused);
}

bool accept_user(poppass_session_data &s) {
  copy_bounded(s.user_name, s.argument, sizeof s.user_name);
  panel_set_label(panel_last_user, s.user_name);
  s.state = session_state::awaiting_pass;
  return reply(s, poppass_reply::user_accepted);
}

// PASS or NEWPASS, answered by the state of the login.
bool handle_by_state(poppass_session_data &s, bool is_pass) {
  switch (s.state) {
    case session_state::awaiting_user:
      return reply(s, poppass_reply::not_authenticated);
    case session_state::awaiting_pass:
      if (is_pass) return login_check(s);
      s.state = session_state::awaiting_user;
      return reply(s, poppass_reply::only_pass);
    case session_state::logged_in:
      // A second PASS gets an answer instead of leaving the client waiting.
      return is_pass ? reply(s, poppass_reply::already_logged_in) : password_change(s);
    default:
      return false;
  }
}

// One command line; false when the session ends.
bool handle_line(poppass_session_data &s) {
  trim_crlf(s.line);
  if (!split_command(s)) {
    reply(s, poppass_reply::argument_too_long);
    return false;
  }
  if (text_equal_nocase(s.command, "USER")) return accept_user(s);
  if (text_equal_nocase(s.command, "HELP")) return send_help(s);
  if (text_equal_nocase(s.command, "QUIT")) {
    reply(s, poppass_reply::goodbye);
    return false;
  }
  if (text_equal_nocase(s.command, "PASS")) return handle_by_state(s, true);
  if (text_equal_nocase(s.command, "NEWPASS")) return handle_by_state(s, false);
  return reply(s, poppass_reply::bad_command);
}

// Any reply that cannot be sent ends the session, the greeting, HELP and
// the syntax reply included: the client is gone.
void serve(poppass_session_data &s) {
  if (!send_greeting(s)) return;
  s.state = session_state::awaiting_user;
  for (;;) {
    if (s.failures > max_failures) {
      reply(s, poppass_reply::too_many_failures);
      return;
    }
    int32_t length = tcp_read_line(s.conn, s.line, line_read_size);
    if (length < 1) return;
    // A NUL byte would cut the line short unseen ("USER alice\0zzz" would
    // be alice): such a line is no command.
    if (std::memchr(s.line, '\0', static_cast<size_t>(length))) {
      if (!reply(s, poppass_reply::bad_command)) return;
      continue;
    }
    if (!handle_line(s)) return;
  }
}

// Socket options of an accepted connection: close without lingering, and
// non-blocking unless the blocking transports were chosen.
void prepare_socket(poppass_session_data &s, SOCKET sock) {
  int one = 1;
  winsock.setsockopt(sock, WS_SOL_SOCKET, WS_SO_DONTLINGER, reinterpret_cast<const char *>(&one), sizeof one);
  if (!network_option_set(option_blocking)) {
    u_long non_blocking = 1;
    if (winsock.ioctlsocket(sock, WS_FIONBIO, &non_blocking) != 0)
      tcp_transcript(s.conn, "4: Nonblocking failure, %X\n", winsock_last_error());
  }
}

// Keeps the client's address for the login throttle and shows it on the
// panel.
void note_peer_address(poppass_session_data &s) {
  s.peer_address = tcp_peer_address(s.conn, s.line);
  if (s.peer_address && panel_window.load()) panel_set_label(panel_last_address, s.line);
}

// The TLS handshake of a connection on the TLS port, in the server role and
// bounded by the connection's time-out. A failure has been written to the
// transcript (when the library keeps one) and counted; the client gets no
// reply. The server key is held only through the handshake: the TLS
// session keeps what it needs of it from then on.
bool start_tls(poppass_session_data &s) {
  key_record *key = tls_server_key_acquire();
  bool started = tls_start(s.conn, key, nullptr, tls_server_role) == 1;
  tls_server_key_release(key);
  if (started) return true;
  tls_handshake_failed(s.peer_address);
  return false;
}

// One connection from set-up to close, in the clear or inside TLS.
void run_session(SOCKET sock, bool over_tls) {
  winsock_acquire();
  poppass_session_data s;
  s.conn = tcp_create(free_on_close, 0, 0);
  if (!s.conn) {
    session_slot_release(sock);
    winsock.closesocket(sock);
    winsock_release(0);
    return;
  }
  tcp_attach(s.conn, sock);
  // Command lines carry passwords: the dialogue never writes a transcript.
  // Only a TLS handshake may, so that a failed one leaves its line.
  if (!over_tls) tcp_set_transcript(s.conn, nullptr, 0);
  prepare_socket(s, sock);
  note_peer_address(s);
  session_context_begin(s.peer_address);
  bool ready = !over_tls || start_tls(s);
  tcp_set_transcript(s.conn, nullptr, 0);
  if (ready) serve(s);
  session_context_end();
  wipe_secrets(s);
  session_slot_release(sock);
  tcp_close(s.conn);
  winsock_release(0);
}

SOCKET socket_of(void *socket_value) { return static_cast<SOCKET>(reinterpret_cast<uintptr_t>(socket_value)); }

}  // namespace

void poppass_session(void *socket_value) { run_session(socket_of(socket_value), false); }

void poppass_tls_session(void *socket_value) { run_session(socket_of(socket_value), true); }
