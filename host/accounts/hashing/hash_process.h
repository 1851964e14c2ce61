// Where hashes are computed. A serving host starts one hashing process
// ("halvern-hash") beside it, with one thread per hashing slot, all of
// them taking requests from one shared socketpair; each message carries
// its slot and request number, so that a late answer is known as such.
// Hashing in a process of its own keeps the hash memory (tens of MiB per
// hash, mapped and unmapped by the hashing library on every call) out of
// the address space of the host, whose thousands of session threads map
// and unmap stacks and buffers all the time: in one address space each
// such change stalls every hash that touches fresh memory, which costs a
// host full of sessions a fifth of its hashing rate.
//
// At most as many hashes run at once as there are hashing workers
// (hash_pool.h): the process has that many threads, and without one the
// host's own threads hash under the same bound. A process that is not
// started, or that ended or stopped answering, only moves the hashing back
// to the calling threads: every request is still answered, never lost and
// never left hanging. A process that has answered nothing for a few seconds
// while a request waits is taken for stuck: it is killed and reaped, and,
// like one that ended, replaced by a new process from the spawner
// (hash_spawner.h); the
// host says so in one line each time, and hashes on its own threads until
// the new one runs, or for good when none can be made.
#pragma once

#include <string>

#include "host/accounts/hashing/hash_request.h"

// Runs request in a free slot (waiting for one), as hash_request_run_here
// would. Safe from any thread.
bool hash_process_run(const hash_request &request, std::string *answer);

// Forks the hashing process with hash_pool_workers() threads, and the
// spawner of its replacements. forget runs first in both (null: nothing):
// it wipes what the host holds that the hashing process must not (a keyset
// password, say). The process
// has no descriptor of the host but its channels, ends with the host, and
// dumps no core. False when it could not be started; the host then hashes
// on its own threads. Start it before the host starts threads of its own,
// and once: later calls answer false.
bool hash_process_start(void (*forget)());

// The hashing process's id, or -1 when the host hashes on its own threads
// (never started, or ended and not, or not yet, replaced).
int hash_process_pid();

// The host is stopping: the end of the hashing process (which a service
// manager's stop signals too) is then neither reported nor replaced.
// Safe from any thread.
void hash_process_stopping();
