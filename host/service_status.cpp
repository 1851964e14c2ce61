#include "host/service_status.h"

#include <systemd/sd-daemon.h>
#include <time.h>

#include <cstdio>
#include <cstring>
#include <mutex>

#include "host/host_entries.h"
#include "host/host_log.h"
#include "module/hvmi_exports.h"

namespace {

struct service_state {
  std::mutex lock;
  unsigned port = 106;
  unsigned tls_port = 0;
  bool enabled = true;
  bool listening = false;
  std::string plain_failure;  // the module's reason, until the port listens again
  std::string tls_failure;    // the module's reason, until the listener starts again
  bool accounts_down = false;
  time_t accounts_down_since = 0;
  std::string sent;  // the text the service manager has
  bool ended = false;  // the start failed: the text stays
};

service_state &state() {
  static service_state *made = new service_state;  // outlives every thread at exit
  return *made;
}

std::string clock_text(time_t when) {
  tm local{};
  char text[16] = "";
  localtime_r(&when, &local);
  std::strftime(text, sizeof text, "%H:%M:%S", &local);
  return text;
}

// Under the lock: the text for the state, most pressing first.
std::string compose(const service_state &s) {
  const std::string port = std::to_string(s.port);
  if (!s.enabled) return "Disabled by the operator (ctl enable to resume)";
  if (!s.listening)
    return s.plain_failure.empty() ? "Opening port " + port : "Not listening on port " + port + ": " + s.plain_failure;
  if (s.accounts_down) return "Accounts unreachable since " + clock_text(s.accounts_down_since);
  std::string text = "Serving PopPass on port " + port;
  if (s.tls_port == 0) return text;
  const std::string tls = std::to_string(s.tls_port);
  if (s.tls_failure.empty()) return text + " and TLS port " + tls;
  return text + "; not listening on TLS port " + tls + ": " + s.tls_failure;
}

// Under the lock: tells the service manager the text when it changed. The
// lock keeps the datagrams in the order of the changes they report.
void publish(service_state &s) {
  std::string text = compose(s);
  if (s.ended || text == s.sent) return;
  s.sent = text;
  sd_notifyf(0, "STATUS=%s", host_escape_controls(text.c_str()).c_str());
}

// The reason in a listener's report "HalvernW: Not listening on <what> N:
// REASON; ...", or "" when text is no such report for port. Only the
// start of an event is the module's own choosing: further on, events carry
// what clients sent (a user name), which must never pass for a report.
std::string reason_in(const char *text, const char *what, unsigned port) {
  if (!text) return "";
  const std::string lead = std::string("HalvernW: Not listening on ") + what + " " + std::to_string(port) + ": ";
  if (std::strncmp(text, lead.c_str(), lead.size()) != 0) return "";
  const char *reason = text + lead.size();
  const char *end = std::strstr(reason, "; ");
  return std::string(reason, end ? static_cast<size_t>(end - reason) : std::strlen(reason));
}

}  // namespace

void service_status_set_ports(unsigned port, unsigned tls_port) {
  service_state &s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  s.port = port;
  s.tls_port = tls_port;
}

void service_status_note_word(uint32_t word) {
  service_state &s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  const bool enabled = (word & 0xFF) == hvmi_status_enabled;
  const bool listening = enabled && module_listening(word);
  // A listener that stops (disabled, or on a failure) opens the TLS port
  // afresh when it starts again.
  if (s.listening && !listening) s.tls_failure.clear();
  if (listening) s.plain_failure.clear();
  s.enabled = enabled;
  s.listening = listening;
  if (!s.sent.empty()) publish(s);  // nothing before the host is ready
}

void service_status_note_event(const char *text) {
  // Every event of every session passes here: only the listener's report
  // is worth the lock and the strings.
  constexpr char listener_report[] = "HalvernW: Not listening on ";
  if (!text || std::strncmp(text, listener_report, sizeof listener_report - 1) != 0) return;
  service_state &s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  if (std::string reason = reason_in(text, "port", s.port); !reason.empty()) {
    s.plain_failure = reason;
    s.listening = false;
  } else if (std::string tls_reason = reason_in(text, "TLS port", s.tls_port); s.tls_port && !tls_reason.empty()) {
    s.tls_failure = tls_reason;
  } else {
    return;
  }
  if (!s.sent.empty()) publish(s);
}

void service_status_note_accounts(bool down) {
  service_state &s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  if (down && !s.accounts_down) s.accounts_down_since = time(nullptr);
  s.accounts_down = down;
  if (!s.sent.empty()) publish(s);
}

void service_status_ready() {
  service_state &s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  s.sent = compose(s);
  sd_notifyf(0, "READY=1\nSTATUS=%s", host_escape_controls(s.sent.c_str()).c_str());
}

void service_status_failed(const std::string &why) {
  service_state &s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  s.sent = "Failed: " + why;
  s.ended = true;
  sd_notifyf(0, "STATUS=%s", host_escape_controls(s.sent.c_str()).c_str());
}

std::string service_status_failure(bool tls) {
  service_state &s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  return tls ? s.tls_failure : s.plain_failure;
}

std::string service_status_text() {
  service_state &s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  return compose(s);
}
