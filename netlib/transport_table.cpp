#include "netlib/transports.h"

// Filled by the first winsock_acquire.
transport_table transports;
