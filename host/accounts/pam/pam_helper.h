// The privileged side of the pam: back end. pam_monitor_start forks, while
// the host still runs as root, a monitor process that stays root and does
// one thing: on request it starts a PAM helper process and hands the host
// the helper's end of a new socketpair. A helper does only the PAM calls
// for the requests that arrive on its socketpair (pam_messages.h), one at a
// time, and ends when the host closes it. The monitor ends when the host
// does. The processes are named "halvern-pammon" and "halvern-pam".
#pragma once

// Starts the monitor for PAM service `service`. Answers the host's end of
// the monitor's channel, or -1.
int pam_monitor_start(const char *service);

// Asks the monitor for a new helper within wait_ms. Answers the helper's
// channel, or -1 (*pid gets the helper's process id).
int pam_monitor_spawn(int monitor_fd, int wait_ms, int *pid);
