// The sessions running now, counted whole and per client address, held
// within the caps of the service limits. The listener takes a slot for
// each accepted connection before its session starts; the session gives it
// back as it ends. The table holds one entry per running session, so it
// stays within the session cap.
#pragma once

#include <cstdint>

#include "win32.h"

enum class slot_answer { admitted, over_total, over_address };

// Takes a slot for sock, accepted from address (network byte order), unless
// the session cap is reached or, for an address that is not trusted, the
// address holds its cap already: MAX_SESSIONS_PER_ADDRESS, or
// penalized_sessions_per_address once it has used up its free refused
// logins.
slot_answer session_slot_take(SOCKET sock, uint32_t address);
// Gives back the slot of sock; called before the socket is closed, so that
// its handle cannot have been given to a newer connection yet. A socket
// that holds no slot changes nothing.
void session_slot_release(SOCKET sock);
// Shuts down (both directions) the socket of every session holding a slot,
// so that each one's wait ends at once and the session closes its socket
// itself. A session gives its slot back before it closes its socket, and
// this runs under the same lock, so no handle here can have been reused.
void session_slots_wake_all(void);
// Sessions holding a slot now.
int32_t session_slots_live(void);
