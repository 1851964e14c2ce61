// What the host's helper processes (the hashing processes, their spawner,
// the PAM monitor's helpers) share: how a new one hands its channel to the
// process that asked for it, and how a hashing child starts confined.
#pragma once

#include <sys/types.h>

#include <cstdint>

// Sends one message on socket: pid, with channel attached as SCM_RIGHTS when
// pid > 0 and channel >= 0 (nothing attached otherwise, which tells the
// asker that no process could be made). True when the whole message went.
bool child_handoff_send(int socket, int32_t pid, int channel);

// Waits up to wait_ms for such a message. True with *pid > 0 and *channel
// (close-on-exec) when one came with a descriptor; false otherwise, with
// any descriptor that came closed.
bool child_handoff_receive(int socket, int wait_ms, int32_t *pid, int *channel);

// Forks a child joined to the caller by a new SOCK_SEQPACKET socketpair. The
// child runs child_main(host, its end of the channel, arg), which must not
// return; the caller gets its own end (close-on-exec) and *pid, or -1 when
// the pair or the fork could not be made.
int child_fork(void (*child_main)(pid_t host, int channel, void *arg), void *arg, pid_t *pid);

// In a child forked from host, first thing: runs forget (null: nothing),
// takes the process name, ends when the host does (and at once when it
// already has), and keeps no descriptor of the host but channel, which
// becomes descriptor 3, and the standard three. Answers 3.
int child_confine(pid_t host, const char *name, void (*forget)(), int channel);
