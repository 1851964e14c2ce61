// The privileged side of the pam: back end. pam_monitor_start forks, while
// the host still runs as root, a monitor process that stays root and does
// one thing: on request it starts a PAM helper process and hands the host
// the helper's end of a new socketpair, keeping at most max_helpers alive
// at once. A helper does only the PAM calls for the requests that arrive on
// its socketpair (pam_messages.h), one at a time, and ends when the host
// closes it. The monitor ends when the host does. The processes are named
// "halvern-pammon" and "halvern-pam".
//
// Everything a helper decides comes from the settings fixed when the
// monitor was started, never from a message: the PAM service, the uid
// range, and whether it may set a password without the current one (only
// for the offline passwd command). A helper never touches an account whose
// uid is 0 or outside the range, and answers every failure no sooner than
// fail_delay_ms after the request arrived, with PAM's own failure delay
// turned off, so that an unknown name, an account outside the range and a
// wrong password cannot be told apart by the answer or its time. The PAM
// calls of a request run in a child of the helper with the account's real
// uid (as passwd and su run for a user); the helper ends a child that takes
// longer than request_limit_ms, and the request fails.
#pragma once

#include <string>

// What a monitor is started for.
enum pam_monitor_mode {
  pam_mode_sessions,  // check and change with the current password
  pam_mode_passwd,    // also set, as root does (the passwd command)
};

inline constexpr unsigned pam_default_first_uid = 1000;
inline constexpr unsigned pam_default_last_uid = 59999;
inline constexpr int pam_default_fail_delay_ms = 1500;

struct pam_monitor_settings {
  std::string service;
  unsigned first_uid = pam_default_first_uid;  // lowest uid acted on; 0 counts as 1
  unsigned last_uid = pam_default_last_uid;    // highest uid acted on
  pam_monitor_mode mode = pam_mode_sessions;
  unsigned max_helpers = 1;                    // live helpers at once
  int fail_delay_ms = pam_default_fail_delay_ms;
  int request_limit_ms = 10000;  // the longest the PAM calls of one request may take
};

// Starts the monitor. Answers the host's end of the monitor's channel, or
// -1.
int pam_monitor_start(const pam_monitor_settings &settings);

// Asks the monitor for a new helper within wait_ms. Answers the helper's
// channel, or -1 (*pid gets the helper's process id) when the monitor did
// not answer or refused (the bound of live helpers reached).
int pam_monitor_spawn(int monitor_fd, int wait_ms, int *pid);
