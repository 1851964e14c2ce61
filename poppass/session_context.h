// What the host may ask about, or tell, the session running on its calling
// thread while the session waits for one of its entries (lookup_user,
// check_password, change_password). The state is the thread's own: the
// session sets it when it starts and clears it when it ends.
#pragma once

#include <cstdint>

// The module's exports, found by name; a host treats both as optional.
// "poppass_report_outage": the answer the host is about to give is an
// outage (the accounts could not be asked), not a refusal.
extern "C" void poppass_report_outage(void);
// "poppass_client_address": the client address (network byte order) of the
// session on the calling thread, 0 when unknown or on no session's thread.
extern "C" uint32_t poppass_client_address(void);

typedef void (*poppass_report_outage_fn)(void);
typedef uint32_t (*poppass_client_address_fn)(void);

// Marks the calling thread as running the session of address; clears any
// outage.
void session_context_begin(uint32_t address);
// The thread runs no session any more.
void session_context_end();
// Clears the outage mark before a call to the host.
void session_context_clear_outage();
// True when the host reported an outage since the last clear.
bool session_context_outage();
