/*
 * Keeps the process-wide peer verification default in an atomic; exchange stores and answers the
 * previous value in one step.
 */
#include <atomic>

#include "secure/tls_session.h"

namespace {
std::atomic<int32_t> peer_verification{1};
}

int32_t tls_set_peer_verification(int32_t on) { return peer_verification.exchange(on ? 1 : 0); }

int32_t tls_peer_verification(void) { return peer_verification.load(); }
