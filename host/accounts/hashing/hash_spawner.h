// The spawner of hashing processes: a small process forked from the host at
// start, while the host still has one thread, that forks a new hashing
// process whenever the host asks for one. The host cannot fork itself once
// it runs its session threads (a child of a many-threaded process may find
// any lock held by a thread that does not exist there); the spawner has one
// thread and nothing to lock.
//
// A process the spawner makes is a child of the host, not of the spawner
// (clone with CLONE_PARENT): the host reaps it and the process ends with
// the host. The spawner holds no secret (forget runs in it first), no
// descriptor of the host but its request channel, ends with the host, and
// answers only "make one": a compromised host gains nothing from it that
// fork would not give.
#pragma once

#include <sys/types.h>

// Forks the spawner. forget runs first in it (null: nothing); serve(host,
// channel) is what each new process runs, with its end of a new channel
// (it must not return). False when the spawner could not be started. Call
// once, before the host starts threads.
bool hash_spawner_start(void (*forget)(), void (*serve)(pid_t host, int channel));

// Asks the spawner for a new process: *channel gets the host's end of its
// channel (close-on-exec) and *pid its id. False when there is no spawner,
// or no answer came within wait_ms (the spawner is then given up on).
// Call from one thread at a time.
bool hash_spawner_spawn(int *channel, pid_t *pid, int wait_ms);
