// Connections turned away because a session cap is reached: one reply, the
// close, a count, and an event at most once a minute per client address.
#pragma once

#include <cstdint>

#include "poppass/session_slots.h"
#include "win32.h"

inline constexpr char too_many_connections_reply[] = "554 Too many connections - try again later.\r\n";

// Sends the reply on client, closes it, counts it and reports it to the
// host's event log unless this address was reported within the last minute.
// Runs on the listener's thread; never waits for the client.
void refuse_connection(SOCKET client, uint32_t address, slot_answer why);
// Connections refused since the module was loaded.
uint32_t refused_connection_count(void);
